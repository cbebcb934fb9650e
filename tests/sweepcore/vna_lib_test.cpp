// Firmware-image utilities on small synthetic images (tests/data/firmware),
// and the blank test of flash data.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vna_lib.h"

namespace {

// Opens in binary mode and copies through stream buffer iterators, which do not skip whitespace
// bytes. If the file can't be opened, the EXPECT reports it and the result is an empty vector.
std::vector<uint8_t> Image(const char* name)
{
    std::ifstream in(std::string(TB_TEST_DATA_DIR) + "/firmware/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Builds the word from single bytes, so neither the host's byte order nor alignment matters. There
// is no bounds check: the image must hold at least 4 * word + 4 bytes.
uint32_t WordAt(const std::vector<uint8_t>& b, size_t word)
{
    const uint8_t* p = b.data() + 4 * word;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// good.img: "CY", a section of 8 words at 0, one of 2 at 0x4000, the end
// section and its checksum as the last word.
constexpr size_t kChecksumWord = 17;
// Byte 24 is word 6, inside the first section's data, so writing a serial also changes the
// checksum.
constexpr size_t kPlaceholder = 24; // byte offset of the eight 16-bit '2' characters

// Adds the data words of both sections, wrapping at 32 bits. Words 3 to 10 are the first section
// and 13 and 14 the second; the words between them are section headers and are not summed. The
// indices fit good.img's layout alone.
uint32_t DataSum(const std::vector<uint8_t>& b)
{
    uint32_t sum = 0;
    for (size_t w = 3; w < 11; ++w)
        sum += WordAt(b, w);
    for (size_t w = 13; w < 15; ++w)
        sum += WordAt(b, w);
    return sum;
}

TEST(FirmwareImage, BootVersion)
{
    uint16_t version = 0;
    EXPECT_TRUE(GetBootVersionFromFile(Image("good.img"), version));
    EXPECT_EQ(version, 0x0107);
    // A marker value, to show that a failed search leaves the caller's variable untouched.
    version = 0x5555;
    EXPECT_FALSE(GetBootVersionFromFile(Image("no_marks.img"), version));
    EXPECT_EQ(version, 0x5555);
    // The mark and its two bytes must lie within the image; eight bytes are too few.
    const std::string mark = "FW Ver\x02\x05";
    std::vector<uint8_t> eight(mark.begin(), mark.end());
    EXPECT_FALSE(GetBootVersionFromFile(eight, version));
    // The six-character mark and two version bytes fill eight bytes, and a ninth is needed before
    // the search succeeds. The first version byte is the high one: 0x02, 0x05 gives 0x0205.
    eight.push_back(0);
    EXPECT_TRUE(GetBootVersionFromFile(eight, version));
    EXPECT_EQ(version, 0x0205);
    const std::vector<uint8_t> late = {0, 0, 0, 'F', 'W', ' ', 'V', 'e', 'r', 0x02}; // the last byte missing
    EXPECT_FALSE(GetBootVersionFromFile(late, version));
}

TEST(FirmwareImage, Checksum)
{
    std::vector<uint8_t> good = Image("good.img");
    ASSERT_EQ(good.size(), 4 * (kChecksumWord + 1));
    EXPECT_EQ(WordAt(good, kChecksumWord), DataSum(good));
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(UpdateCheckSumImg(good.data(), good.size(), true));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    std::vector<uint8_t> bad = Image("bad_checksum.img");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(UpdateCheckSumImg(bad.data(), bad.size(), true));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Fail to boot due to checksum error\n");
    // With verify false the function writes the right sum instead of comparing it. The image then
    // equals good.img, so the two files differ in that word alone.
    EXPECT_TRUE(UpdateCheckSumImg(bad.data(), bad.size(), false));
    EXPECT_EQ(bad, good);
}

TEST(FirmwareImage, MalformedImagesAreRefused)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> image;
    };
    const std::vector<uint8_t> good = Image("good.img");
    std::vector<uint8_t> noMagic = good;
    noMagic[1] = 'X';
    const std::vector<uint8_t> noChecksumWord(good.begin(), good.end() - 4);
    // Keeps words 0 to 12: the second section's header is present but its two data words are gone.
    const std::vector<uint8_t> noEndSection(good.begin(), good.begin() + 4 * 13);
    const Case cases[] = {
        {"section running past the image", Image("overrun.img")},
        {"no CY", noMagic},
        {"cut before the checksum word", noChecksumWord},
        {"cut inside a section", noEndSection},
        {"two bytes", {'C', 'Y'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Malformed images must fail in both modes, unchanged and without output; the boot message
        // belongs to a wrong checksum in an otherwise well-formed image.
        for (bool verify : {true, false}) {
            std::vector<uint8_t> copy = c.image;
            ::testing::internal::CaptureStdout();
            EXPECT_FALSE(UpdateCheckSumImg(copy.data(), copy.size(), verify));
            EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
            EXPECT_EQ(copy, c.image);
        }
        std::vector<uint8_t> copy = c.image;
        // The serial itself is valid, so the refusal can come from the image alone.
        EXPECT_FALSE(UpdateImgSerial(copy.data(), copy.size(), 12345678));
        EXPECT_EQ(copy, c.image);
    }
}

TEST(FirmwareImage, SerialReplacesThePlaceholder)
{
    std::vector<uint8_t> image = Image("good.img");
    ASSERT_TRUE(UpdateImgSerial(image.data(), image.size(), 1234567));
    // The serial is padded to eight digits, 01234567, each a 16-bit character with the low byte
    // first. The length 16 is needed because the text contains zero bytes, and the literals are
    // split because "\01" would be read as a single octal escape.
    const std::string expected = std::string("0\0" "1\0" "2\0" "3\0" "4\0" "5\0" "6\0" "7\0", 16);
    EXPECT_EQ(std::string(image.begin() + kPlaceholder, image.begin() + kPlaceholder + 16), expected);
    // UpdateImgSerial must renew the checksum itself, or the verification on the next line would
    // fail.
    EXPECT_EQ(WordAt(image, kChecksumWord), DataSum(image));
    EXPECT_TRUE(UpdateCheckSumImg(image.data(), image.size(), true));
    // Done once: no placeholder is left.
    const std::vector<uint8_t> once = image;
    EXPECT_FALSE(UpdateImgSerial(image.data(), image.size(), 1));
    EXPECT_EQ(image, once);

    const struct
    {
        const char* name;
        // Eight digits is the limit, so 99999999 is the largest number that fits and 100000000 is
        // the first that does not.
        int serial;
    } refused[] = {{"negative", -1}, {"nine digits", 100000000}};
    for (const auto& r : refused) {
        std::vector<uint8_t> copy = Image("good.img");
        EXPECT_FALSE(UpdateImgSerial(copy.data(), copy.size(), r.serial)) << r.name;
        EXPECT_EQ(copy, Image("good.img")) << r.name;
    }
    std::vector<uint8_t> copy = Image("no_marks.img");
    EXPECT_FALSE(UpdateImgSerial(copy.data(), copy.size(), 1)); // no placeholder
    copy = Image("bad_checksum.img");
    ::testing::internal::CaptureStdout();
    // An image whose checksum is already wrong gets no serial, and its old sum is not repaired
    // along the way. Output is captured and dropped, since just the result and the bytes matter
    // here.
    EXPECT_FALSE(UpdateImgSerial(copy.data(), copy.size(), 1));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(copy, Image("bad_checksum.img"));
}

TEST(FirmwareImage, ByteReversalAndFileContents)
{
    EXPECT_EQ(ReverseByte(0x01), 0x80);
    // Mirrors the bits within the byte: 1010 0000 becomes 0000 0101.
    EXPECT_EQ(ReverseByte(0xA0), 0x05);
    EXPECT_EQ(ReverseByte(0xFF), 0xFF);
    std::vector<uint8_t> bytes = {0x01, 0x02, 0xF0};
    // Works in place on each byte; the order of the bytes stays as it was.
    ReverseBytes(bytes);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x80, 0x40, 0x0F}));
    EXPECT_TRUE(GetFileContents(std::string(TB_TEST_DATA_DIR) + "/firmware/good.img", 0).empty());
}

TEST(FlashData, BlankMeansAllOnes)
{
    std::vector<uint8_t> empty;
    EXPECT_FALSE(hasData(empty));
    std::vector<uint8_t> blank(512, 0xFF);
    EXPECT_FALSE(hasData(blank));
    // Clears one bit in the very last byte, so a test that stops before the end of the buffer
    // would still call it blank.
    blank[511] = 0xFE;
    EXPECT_TRUE(hasData(blank));
}

} // namespace
