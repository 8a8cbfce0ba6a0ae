// The program's data files (marketplace parameters, product data): XML, packed and encrypted with a
// pass phrase, or plain XML where the pass phrase is empty.
#pragma once

#include <string>

class TSimpleXMLDocument;

// Reads the file into the document. A file that cannot be read or unpacked is logged and gives
// false; the document may then hold part of it.
bool LoadDataFile(const std::string& fileName, const std::string& passPhrase, TSimpleXMLDocument& document);
