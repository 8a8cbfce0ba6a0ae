// Reading and writing the program's own XML files. The watch-list file "Remindlist.xml" holds one
// Auction element per watched article under the root Reminder.
#pragma once

#include "Shared/UnitSimpleXML.h"

#include <memory>
#include <string>

class TDetailsList;

class TXMLReaderAndWriter {
public:
    TXMLReaderAndWriter();
    virtual ~TXMLReaderAndWriter() = default;
    TXMLReaderAndWriter(const TXMLReaderAndWriter&) = delete;
    TXMLReaderAndWriter& operator=(const TXMLReaderAndWriter&) = delete;

    // Reads the file into the document; False when it does not exist or cannot be read as XML.
    virtual bool Load(const std::string& fileName, TDetailsList& list);
    virtual void Save(const std::string& fileName, TDetailsList& list);

protected:
    std::unique_ptr<TSimpleXMLDocument> Document;
    TSimpleXMLNode* Root = nullptr;
};

class TXMLReaderAndWriterRemindList : public TXMLReaderAndWriter {
public:
    // Appends the file's articles to the list. An article that cannot be read is left out; the
    // others are read.
    bool Load(const std::string& fileName, TDetailsList& list) override;
    // Writes the whole list anew. The old file is replaced only once the new one is complete.
    void Save(const std::string& fileName, TDetailsList& list) override;
};
