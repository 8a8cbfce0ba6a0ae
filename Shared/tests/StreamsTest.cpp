/*
 * Exercises the memory, string and file streams through their shared operations: reading, writing,
 * seeking, resizing and copying. Each test keeps one stream or file going through several steps,
 * so later expectations depend on the position and content left by earlier ones. Read and Write
 * report how much was moved, while ReadBuffer and WriteBuffer raise when they cannot move
 * everything.
 */
#include "Shared/Streams.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Gives the file tests a fixture named TempDir, which hands them Path() and dir_ from the scratch
// directory base.
class TempDir : public zv::test::ScratchDirTest {};

} // namespace

TEST(MemoryStream, ReadWriteSeekAndPositionBeyondTheEnd)
{
    TMemoryStream m;
    m.WriteString("hello");
    EXPECT_EQ(m.Size(), 5);
    EXPECT_EQ(m.Position(), 5);

    // Writing past the end fills the gap with zeros.
    m.Seek(2, TSeekOrigin::soCurrent);
    m.WriteString("!");
    // Position 5 plus 2 puts "!" at offset 7. The length 8 is spelled out because a plain literal
    // would end at the first zero.
    EXPECT_EQ(m.DataString(), std::string("hello\0\0!", 8));

    m.Seek(-3, TSeekOrigin::soEnd);
    EXPECT_EQ(m.ReadString(), std::string("\0\0!", 3));
    // At the end a read moves nothing and ReadBuffer raises.
    char c;
    EXPECT_EQ(m.Read(&c, 1), 0);
    EXPECT_THROW(m.ReadBuffer(&c, 1), EReadError);

    m.SetPosition(1);
    char buf[3];
    m.ReadBuffer(buf, 3);
    EXPECT_EQ(std::string(buf, 3), "ell");

    m.SetSize(2);
    EXPECT_EQ(m.Position(), 2) << "shrinking pulls the position back";
    EXPECT_EQ(m.DataString(), "he");
    m.Clear();
    EXPECT_EQ(m.Size(), 0);
    EXPECT_EQ(m.Position(), 0);
}

TEST(MemoryStream, CopyFromWholeSourceOrCount)
{
    TStringStream src("abcdef");
    src.SetPosition(4);
    TMemoryStream dst;
    // The source stands at position 4, yet all six bytes arrive.
    EXPECT_EQ(dst.CopyFrom(src, 0), 6) << "count 0 copies everything from the start";
    EXPECT_EQ(dst.DataString(), "abcdef");

    src.SetPosition(1);
    TMemoryStream part;
    part.CopyFrom(src, 2);
    EXPECT_EQ(part.DataString(), "bc");
    // The previous copy left the source at 3 with three bytes to go, so ten cannot be delivered.
    EXPECT_THROW(part.CopyFrom(src, 10), EReadError);
}

TEST_F(TempDir, FileStreamModesAndErrors)
{
    const std::string name = Path("a.bin");
    EXPECT_THROW(TFileStream(name, fmOpenRead), EFOpenError);
    {
        TFileStream f(name, fmCreate);
        f.WriteString("0123456789");
        EXPECT_EQ(f.Size(), 10);
    }
    {
        TFileStream f(name, fmOpenReadWrite | fmShareDenyNone);
        // Two before the end of ten bytes is offset 8, so "XY" replaces "89" and the size stays
        // the same.
        f.Seek(-2, TSeekOrigin::soEnd);
        f.WriteString("XY");
        f.SetPosition(0);
        EXPECT_EQ(f.ReadString(), "01234567XY");
        f.SetSize(4);
        EXPECT_EQ(f.Size(), 4);
    }
    {
        TFileStream f(name, fmOpenRead);
        char buf[4];
        EXPECT_EQ(f.Read(buf, 4), 4);
        EXPECT_EQ(f.Write("x", 1), 0) << "a read-only stream writes nothing";
        EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);
    }
    // fmCreate truncates an existing file.
    TFileStream(name, fmCreate).WriteString("z");
    // The temporary stream above is closed at the end of its statement, before this load. Without
    // truncation the four bytes left earlier would make the content "z123".
    TMemoryStream m;
    m.LoadFromFile(name);
    EXPECT_EQ(m.DataString(), "z");

    EXPECT_THROW(TFileStream(Path("missing/dir/x"), fmCreate), EFCreateError);
    EXPECT_THROW(TFileStream(dir_.string(), fmOpenRead), EFOpenError) << "a directory is not a file";
    try {
        TFileStream(Path("nope"), fmOpenRead);
    } catch (const EFOpenError& e) {
        EXPECT_NE(e.Message().find("nope"), std::string::npos) << e.Message();
    }
}

TEST_F(TempDir, MemoryStreamFileRoundTripKeepsEveryByte)
{
    // Covers zero, CR and LF too, so any text conversion or stop at a zero byte would show.
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    TStringStream s(bytes);
    s.SaveToFile(Path("b.bin"));
    TMemoryStream back;
    back.LoadFromFile(Path("b.bin"));
    EXPECT_EQ(back.DataString(), bytes);
    EXPECT_EQ(back.Position(), 0);
}
