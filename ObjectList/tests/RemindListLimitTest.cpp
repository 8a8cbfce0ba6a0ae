// The watch list is read up to the byte limit of its kind; a file one byte longer is not read (a limit
// smaller than the general one, so a reader left on the general limit fails).
#include "ObjectList/UnitResultList.h"
#include "Shared/UnitSimpleXML.h"
#include "testsupport/PaddedDocument.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

namespace {

using zv::test::PaddedDocument;

class RemindListLimitTest : public zv::test::ScratchDirTest {};

TEST_F(RemindListLimitTest, FileIsReadUpToTheWatchListLimit)
{
    const std::size_t limit = XMLLimits(TXMLDocumentKind::WatchList).MaxBytes;
    ASSERT_LT(limit, XMLLimits(TXMLDocumentKind::General).MaxBytes);
    // The filler comes first: the articles are the first Auction and every sibling after it.
    const std::string head = "<Reminder>";
    const std::string tail = "<Auction><ArticleNumber>42</ArticleNumber></Auction></Reminder>";

    TDetailsList atLimit;
    ASSERT_TRUE(atLimit.LoadFromFile(WriteFile("at.xml", PaddedDocument(head, tail, limit))));
    ASSERT_EQ(atLimit.GetCount(), 1);
    EXPECT_EQ(atLimit.GetAuction(0)->ArticleID, "42");

    TDetailsList beyond;
    EXPECT_FALSE(beyond.LoadFromFile(WriteFile("beyond.xml", PaddedDocument(head, tail, limit + 1))));
    EXPECT_EQ(beyond.GetCount(), 0);
}

} // namespace
