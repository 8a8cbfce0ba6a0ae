/*
 * Compares what a mapped file reports with what Python's zlib computes: its size, its CRC and its
 * range-checked bytes, for ordinary, empty, rewritten and absent files. Tests that need a file
 * write it to a scratch directory before mapping it. The last test calls the CRC function directly
 * on memory, whole and in two pieces.
 */
#include "Patch/FileMapping.h"
#include "Patch/tests/PatchTestUtil.h"
#include "Shared/Exceptions.h"

#include <gtest/gtest.h>

#include <random>

using namespace zv::test;

TEST(FileMapping, CrcAgreesWithZlibForVariedContents)
{
    ScratchDir dir;
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string random(70001, '\0');
    for (auto& c : random)
        c = static_cast<char>(rng());
    const std::pair<const char*, std::string> cases[] = {
        {"one-byte", "a"},
        {"text", "The quick brown fox jumps over the lazy dog"},
        {"zeros", std::string(4096, '\0')},
        {"high-bytes", std::string(300, '\xff')},
        {"random", random},
    };
    for (const auto& [name, content] : cases) {
        const std::string file = dir / name;
        WriteWholeFile(file, content);
        TFileMappingAsByteArray mapping(file);
        EXPECT_EQ(mapping.Size(), content.size()) << name;
        EXPECT_EQ(mapping.GetCRC32(), PythonCrc32(file)) << name;
    }
}

TEST(FileMapping, EmptyFileHasSizeAndCrcZero)
{
    ScratchDir dir;
    WriteWholeFile(dir / "empty", "");
    TFileMappingAsByteArray mapping(dir / "empty");
    EXPECT_EQ(mapping.Size(), 0u);
    EXPECT_EQ(mapping.GetCRC32(), 0u);
    EXPECT_THROW(mapping[0], ERangeError);
}

TEST(FileMapping, ContentIsASnapshotAndTheCrcIsCached)
{
    ScratchDir dir;
    const std::string file = dir / "f";
    WriteWholeFile(file, "abc");
    TFileMappingAsByteArray mapping(file);
    EXPECT_FALSE(mapping.CRCValid());
    const std::uint32_t first = mapping.GetCRC32();
    EXPECT_TRUE(mapping.CRCValid());
    // The new content is longer, so index 3 would be valid if the mapping followed the disk; a
    // fresh mapping is needed to see it.
    WriteWholeFile(file, "changed on disk");
    EXPECT_EQ(mapping.GetCRC32(), first);
    EXPECT_EQ(mapping[2], 'c');
    EXPECT_THROW(mapping[3], ERangeError);
    EXPECT_EQ(TFileMappingAsByteArray(file).GetCRC32(), PythonCrc32(file));
}

TEST(FileMapping, MissingFileRaisesAStreamError)
{
    EXPECT_THROW(TFileMappingAsByteArray("/nonexistent/zv/file"), EFOpenError);
}

TEST(FileMapping, CrcCanBeContinuedOverPieces)
{
    const std::string text = "123456789";
    EXPECT_EQ(zv::Crc32(text.data(), text.size()), 0xCBF43926u);
    // The CRC of "1234" is passed in as the start value for the five bytes "56789".
    EXPECT_EQ(zv::Crc32(text.data() + 4, 5, zv::Crc32(text.data(), 4)), 0xCBF43926u);
}
