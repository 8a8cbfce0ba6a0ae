// The category lists of the search mask. Each marketplace site has a plain-text file
// "Categories<site id>.txt" in the program directory; a file is read when its site is first asked
// for. A line is "name|id|parent id|level" (level one digit, 1 for main categories); "###" anywhere
// in the line marks the category. A file that says "Same as <id>" lists the categories of that
// other site.
#pragma once

#include "Shared/StringList.h"
#include "Shared/UnitBaseClasses.h"

#include <memory>
#include <string>
#include <vector>

struct TCategory {
    std::string Caption;  // name + " [" + id + "]"
    std::string IdText;   // the id as written in the file
    int ParentId = 0;     // 0 when the parent equals the id or is no number
    int Level = -1;       // -1 when the level is no digit
    bool Flag = false;    // the line held "###"
};

// One site's categories, read from its file on first use.
class TCategoryListingElement {
public:
    TCategoryListingElement(int siteId, std::string fileName, bool loaded);

    int SiteId() const { return siteId_; }
    const std::string& FileName() const { return fileName_; }
    bool Loaded() const { return loaded_; }

    // Reads the file when not yet done; a file that cannot be read raises.
    const std::vector<TCategory>& Categories();

    // One line of a category file as the category it describes.
    static TCategory ParseLine(const std::string& line);

private:
    int siteId_;
    std::string fileName_;
    bool loaded_;
    std::vector<TCategory> categories_;
};

class TCategoryListing : public TLstBase<TCategoryListingElement> {
public:
    // Finds the category files of the directory; files that cannot be read are left out.
    explicit TCategoryListing(const std::string& directory);

    const std::string& Directory() const { return directory_; }
    using TLstBase::GetItem;

    // The site's categories in file order; an unknown site gives an empty list.
    const std::vector<TCategory>& GetListing(int siteId);
    // The id text of the first category with exactly this caption; empty when none.
    std::string IdOfCaption(int siteId, const std::string& caption);

    // The element that answers for a site: its own, or the empty one.
    TCategoryListingElement& ElementOf(int siteId);

private:
    std::string directory_;
    TCategoryListingElement* empty_ = nullptr;
};

// Paths of categories the user picked; this program never fills them.
class TCategoryPathList {
public:
    int Count() const { return static_cast<int>(paths_.size()); }
    void Clear() { paths_.clear(); }

private:
    std::vector<std::string> paths_;
};

class TSelectedCategories {
public:
    explicit TSelectedCategories(TCategoryListingElement& element) : element_(element) {}
    TCategoryListingElement& Element() const { return element_; }
    TCategoryPathList& Paths() { return paths_; }

private:
    TCategoryListingElement& element_;
    TCategoryPathList paths_;
};

class TCategories {
public:
    // The listing must outlive this object.
    explicit TCategories(TCategoryListing& listing);

    TCategoryListing& Listing() const { return listing_; }
    // The selection object of the element at `index` of the listing.
    TSelectedCategories& Selection(int index) const;

    // Appends the captions of the direct children of the main category with that caption.
    void GetSubCategories(int siteId, const std::string& mainCaption, TStringList& result);

private:
    TCategoryListing& listing_;
    std::vector<std::unique_ptr<TSelectedCategories>> selections_;
};
