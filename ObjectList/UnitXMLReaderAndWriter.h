// Reading and writing the program's own XML files. The watch-list file "Remindlist.xml" holds one
// Auction element per watched article under the root Reminder.
#pragma once

#include "Shared/UnitFileUtils.h"
#include "Shared/UnitSimpleXML.h"

#include <cstddef>
#include <memory>
#include <string>

class TDetailsList;

// What the watch list may hold, and so what its file may cost. The list takes at most
// `MaxWatchedArticles` articles (a full list refuses the next one with `WatchListFullMessage`). The
// file holds each text at most as long as below, counted as written (after "&" and the like became
// entities): longer texts are cut when the list is saved, at a character boundary. The lengths are
// well above what the marketplaces use (a title of 80 characters, links of one or two hundred bytes),
// so only a page that is not what it claims loses anything. The reader's limits follow from these, so
// the largest list the program can write is always one it reads back.
namespace zv {

constexpr int MaxWatchedArticles = 10000;
constexpr int MaxWatchedGalleryLinks = 12;
constexpr std::size_t MaxWatchedIDBytes = 32;           // ArticleID attribute and ArticleNumber
constexpr std::size_t MaxWatchedDescriptionBytes = 256;
constexpr std::size_t MaxWatchedNameBytes = 64;         // marketplace name, seller name, region
constexpr std::size_t MaxWatchedPlaceBytes = 128;       // location
constexpr std::size_t MaxWatchedShippingToBytes = 256;
constexpr std::size_t MaxWatchedLinkBytes = 384;        // links, picture names, the full key
constexpr std::size_t MaxWatchedGalleryLineBytes = 256; // one gallery line: preview=picture
// One article written with every text at its length, every number at its widest and every gallery
// line: the written size of such an article is below this (a test writes one).
constexpr std::size_t MaxWatchedArticleBytes = 8 * 1024;
// Each article: its Auction element, its 40 fields and its gallery links.
constexpr std::size_t WatchedArticleElements = 41 + MaxWatchedGalleryLinks;

// The limits of the watch-list reader: the largest list the writer can produce, and no more.
constexpr TSimpleXMLLimits WatchListLimits()
{
    return {std::size_t(MaxWatchedArticles) * MaxWatchedArticleBytes + 1024,
            std::size_t(MaxWatchedArticles) * WatchedArticleElements + 1, std::size_t(MaxWatchedArticles)};
}

// The German notice when an article is to be added to a full list.
std::string WatchListFullMessage();

} // namespace zv

class TXMLReaderAndWriter {
public:
    TXMLReaderAndWriter();
    virtual ~TXMLReaderAndWriter() = default;
    TXMLReaderAndWriter(const TXMLReaderAndWriter&) = delete;
    TXMLReaderAndWriter& operator=(const TXMLReaderAndWriter&) = delete;

    // Reads the file into the document; False when it does not exist or cannot be read as XML.
    // The file is read through its open handle, at most the document's byte limit and one byte more.
    virtual bool Load(const std::string& fileName, TDetailsList& list);
    virtual void Save(const std::string& fileName, TDetailsList& list);

    // Why the last Load gave False: Missing when there was no file, Read when the file was read but is
    // no document of its kind; LoadError() says it in German for the user ("ist ..." + reason).
    zv::TLocalFileRead LoadResult() const { return loadResult_; }
    const std::string& LoadError() const { return loadError_; }

protected:
    void SetLoadError(zv::TLocalFileRead result, std::string error)
    {
        loadResult_ = result;
        loadError_ = std::move(error);
    }

    std::unique_ptr<TSimpleXMLDocument> Document;
    TSimpleXMLNode* Root = nullptr;

private:
    zv::TLocalFileRead loadResult_ = zv::TLocalFileRead::Missing;
    std::string loadError_;
};

class TXMLReaderAndWriterRemindList : public TXMLReaderAndWriter {
public:
    // Appends the file's articles to the list. An article that cannot be read is left out; the
    // others are read. An element other than Auction is skipped and logged; a file with more articles
    // than the list may hold is refused as a whole (its limits stop it first).
    bool Load(const std::string& fileName, TDetailsList& list) override;
    // Writes the whole list anew, every text cut to its length above. The old file is replaced only
    // once the new one is complete; a list beyond what the reader takes is not written at all
    // (ESimpleXMLError), the old file stays.
    void Save(const std::string& fileName, TDetailsList& list) override;
};
