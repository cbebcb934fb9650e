#include "settings_file_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <QStringList>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace settingsfile {

namespace {

// ---- Typed values: the data stream Qt reads a QVariant from ----

// Type numbers of the stream (Qt 5 numbering; the "@Variant" stream uses the
// Qt 4 numbers, mapped below as Qt maps them).
enum StreamType : uint32_t {
    kInvalid = 0,
    kBool = 1,
    kInt = 2,
    kUInt = 3,
    kLongLong = 4,
    kULongLong = 5,
    kDouble = 6,
    kChar = 7,
    kVariantMap = 8,
    kVariantList = 9,
    kString = 10,
    kStringList = 11,
    kByteArray = 12,
    kBitArray = 13,
    kDate = 14,
    kTime = 15,
    kDateTime = 16,
    kUrl = 17,
    kLocale = 18,
    kRect = 19,
    kRectF = 20,
    kSize = 21,
    kSizeF = 22,
    kLine = 23,
    kLineF = 24,
    kPoint = 25,
    kPointF = 26,
    kRegExp = 27,
    kVariantHash = 28,
    kUuid = 30,
    kLong = 32,
    kShort = 33,
    kSignedChar = 34,
    kULong = 35,
    kUShort = 36,
    kUChar = 37,
    kFloat = 38,
    kVariant = 41,
    kSChar = 40,
    kByteArrayList = 49,
    kLastCoreType = 55,
    kFirstGuiType = 64,
    kColor = 67,
    kLastGuiType = 87,
    kSizePolicy = 121,
    kUserType = 1024,
};

constexpr uint32_t kMaxNameLength = 256;

// Deeper lists and maps than any file of ours holds; Qt reads them by recursion.
constexpr int kMaxDepth = 32;

// Qt::TimeSpec values in a QDateTime.
constexpr uint8_t kOffsetFromUtc = 2;
constexpr uint8_t kTimeZone = 3;

class StreamWalk {
public:
    // Fine: read whole. End: Qt stops reading here (past the end, corrupt),
    // which is harmless. Unsafe: Qt would ask for more than the bytes allow.
    enum class Result { Fine, End, Unsafe };

    StreamWalk(const QByteArray& bytes, bool qt4) : m_bytes(bytes), m_qt4(qt4) {}

    // The stream with the first text or byte array that claims far more
    // bytes than follow claiming just one more than follow; false when there
    // is none. Qt reserves what such a length claims (megabytes) before it
    // reads, then reads to the end, fails and empties the value: with the
    // shorter claim it does the same at the same point, from a small block.
    bool Shortened(QByteArray& stream) const
    {
        if (m_shortenAt < 0)
            return false;
        stream = m_bytes;
        for (int i = 0; i < 4; ++i)
            stream[m_shortenAt + i] = char(m_shortLength >> (24 - 8 * i));
        return true;
    }

    Result Variant(int depth)
    {
        if (depth > kMaxDepth)
            return Result::Unsafe;
        uint32_t type = 0;
        if (!U32(type))
            return Result::End;
        if (m_qt4) {
            // Qt 4 numbers: 127 user types, 128.. the former extended core types.
            if (type == 127)
                type = kUserType;
            else if (type >= 128)
                type -= 97;
            else if (type >= 75 && type <= 86)
                return Result::Unsafe;  // size policy, key sequence and later GUI types
        } else if (!Skip(1)) {  // the null flag
            return Result::End;
        }
        if (type == kUserType) {
            // Named types; Qt writes its newer core types so in the old stream.
            QByteArray name;
            const Result r = Name(name);
            if (r != Result::Fine)
                return r;
            if (name != "QUuid")
                return Result::Unsafe;
            type = kUuid;
        }
        return Value(type, depth);
    }

private:
    Result Value(uint32_t type, int depth)
    {
        switch (type) {
        case kInvalid:
            return m_qt4 ? Blob(true) : Result::Fine;
        case kBool:
        case kSignedChar:
        case kUChar:
        case kSChar:
            return Fixed(1);
        case kChar:
        case kShort:
        case kUShort:
            return Fixed(2);
        case kInt:
        case kUInt:
        case kTime:
            return Fixed(4);
        case kLongLong:
        case kULongLong:
        case kDouble:
        case kLong:
        case kULong:
        case kSize:
        case kPoint:
            return Fixed(8);
        case kFloat:
            // A float is written as a double from stream version 4.6 on.
            return Fixed(m_qt4 ? 4 : 8);
        case kDate:
            return Fixed(m_qt4 ? 4 : 8);
        case kDateTime:
            return DateTime();
        case kColor:
            return Fixed(11);  // spec, then alpha, red, green, blue, pad
        case kRect:
        case kSizeF:
        case kLine:
        case kPointF:
        case kUuid:
            return Fixed(16);
        case kRectF:
        case kLineF:
            return Fixed(32);
        case kString:
        case kLocale:
            return Blob(true);
        case kUrl:
            return Blob(!m_qt4);  // bytes in the Qt 4 stream, text later
        case kByteArray:
            return Blob(false);
        case kRegExp: {
            const Result r = Blob(true);
            return r == Result::Fine ? Fixed(3) : r;
        }
        case kBitArray:
            return Bits();
        case kStringList:
        case kByteArrayList: {
            uint32_t n = 0;
            Result r = Count(n, 4);
            for (uint32_t i = 0; r == Result::Fine && i < n; ++i)
                r = Blob(type == kStringList);
            return r;
        }
        case kVariantList: {
            uint32_t n = 0;
            Result r = Count(n, MinVariant());
            for (uint32_t i = 0; r == Result::Fine && i < n; ++i)
                r = Variant(depth + 1);
            return r;
        }
        case kVariantMap:
        case kVariantHash: {
            uint32_t n = 0;
            Result r = Count(n, 4 + MinVariant());
            for (uint32_t i = 0; r == Result::Fine && i < n; ++i) {
                r = Blob(true);
                if (r == Result::Fine)
                    r = Variant(depth + 1);
            }
            return r;
        }
        case kVariant:
            return Variant(depth + 1);
        default:
            // A type Qt has but this walk does not model cannot be bounded;
            // any other number makes an invalid value, as type 0 does.
            if (type <= kLastCoreType || (type >= kFirstGuiType && type <= kLastGuiType) || type == kSizePolicy)
                return Result::Unsafe;
            return m_qt4 ? Blob(true) : Result::Fine;
        }
    }

    Result DateTime()
    {
        // Date, time and spec; from stream version 5.2 on (the "@DateTime"
        // stream) an offset or a time zone may follow.
        if (m_qt4)
            return Fixed(4 + 4 + 1);
        if (!Skip(8 + 4))
            return Result::End;
        uint8_t spec = 0;
        if (!U8(spec))
            return Result::End;
        if (spec == kOffsetFromUtc)
            return Fixed(4);
        if (spec != kTimeZone)
            return Result::Fine;
        QString id;
        Result r = Blob(true, &id);
        if (r != Result::Fine || id != QLatin1String("OffsetFromUtc"))
            return r;
        // Id again, offset, name, abbreviation, country, comment.
        r = Blob(true);
        if (r == Result::Fine)
            r = Fixed(4);
        if (r == Result::Fine)
            r = Blob(true);
        if (r == Result::Fine)
            r = Blob(true);
        if (r == Result::Fine)
            r = Fixed(4);
        if (r == Result::Fine)
            r = Blob(true);
        return r;
    }

    // A type name: length-prefixed bytes with their terminating zero.
    Result Name(QByteArray& name)
    {
        uint32_t length = 0;
        if (!U32(length))
            return Result::End;
        if (length > Remaining()) {
            Shorten(length, Remaining() + 1);
            return Result::End;
        }
        if (length > kMaxNameLength)
            return Result::Unsafe;
        name = m_bytes.mid(m_pos, int(length));
        m_pos += int(length);
        if (name.endsWith('\0'))
            name.chop(1);
        return Result::Fine;
    }

    // A length-prefixed string (UTF-16, even length) or byte array; all ones: null.
    Result Blob(bool utf16, QString* text = nullptr)
    {
        uint32_t length = 0;
        if (!U32(length))
            return Result::End;
        if (length == 0xFFFFFFFFu)
            return Result::Fine;
        // Qt reads these in chunks as far as bytes are there: no harm, it
        // stops. An odd length of text it refuses before reading.
        if (utf16 && (length & 1u))
            return Result::End;
        if (length > Remaining()) {
            Shorten(length, utf16 ? (Remaining() + 2) & ~uint64_t(1) : Remaining() + 1);
            return Result::End;
        }
        if (text) {
            for (uint32_t i = 0; i + 1 < length; i += 2)
                text->append(QChar(uint16_t(uint8_t(m_bytes[m_pos + int(i)]) << 8 | uint8_t(m_bytes[m_pos + int(i) + 1]))));
        }
        m_pos += int(length);
        return Result::Fine;
    }

    Result Bits()
    {
        uint32_t bits = 0;
        if (!U32(bits))
            return Result::End;
        const uint64_t bytes = (uint64_t(bits) + 7) / 8;
        if (bytes > Remaining())
            return Result::End;  // read in chunks, as strings
        m_pos += int(bytes);
        return Result::Fine;
    }

    // An element count, each element at least minSize bytes.
    Result Count(uint32_t& n, int minSize)
    {
        if (!U32(n))
            return Result::End;
        return uint64_t(n) * uint64_t(minSize) > Remaining() ? Result::Unsafe : Result::Fine;
    }

    Result Fixed(int n) { return Skip(n) ? Result::Fine : Result::End; }

    int MinVariant() const { return m_qt4 ? 4 : 5; }
    uint64_t Remaining() const { return uint64_t(m_bytes.size() - m_pos); }

    bool Skip(int n)
    {
        if (Remaining() < uint64_t(n)) {
            m_pos = m_bytes.size();
            return false;
        }
        m_pos += n;
        return true;
    }

    bool U8(uint8_t& v)
    {
        if (Remaining() < 1)
            return false;
        v = uint8_t(m_bytes[m_pos++]);
        return true;
    }

    bool U32(uint32_t& v)
    {
        if (Remaining() < 4)
            return Skip(4);
        v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | uint8_t(m_bytes[m_pos++]);
        return true;
    }

    // Notes the length just read (claimed) as one to shorten to shorter. The
    // closing bracket, the stream's last byte, stays out of it.
    void Shorten(uint32_t claimed, uint64_t shorter)
    {
        constexpr uint32_t kWorthIt = 4096;
        if (m_shortenAt < 0 && Remaining() >= 1 && claimed - shorter >= kWorthIt) {
            m_shortenAt = m_pos - 4;
            m_shortLength = uint32_t(shorter);
        }
    }

    const QByteArray& m_bytes;
    const bool m_qt4;
    int m_pos = 0;
    int m_shortenAt = -1;
    uint32_t m_shortLength = 0;
};

// ---- The INI text, split as Qt splits it ----

const char kByteArrayOpen[] = "@ByteArray(";
constexpr int kByteArrayOpenSize = int(sizeof kByteArrayOpen) - 1;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The characters that end a run of plain text in a line, as a table: the
// lines of a large byte array are megabytes long.
struct SpecialTable {
    bool special[256];
};

constexpr SpecialTable MakeSpecialTable()
{
    SpecialTable t{};
    for (const char c : {'\n', '\r', '"', ';', '=', '\\'})
        t.special[static_cast<unsigned char>(c)] = true;
    return t;
}

constexpr SpecialTable kSpecial = MakeSpecialTable();

bool IsSpecial(char c)
{
    return kSpecial.special[static_cast<unsigned char>(c)];
}

struct Line {
    int start = 0;
    int length = 0;
    int equals = -1;
};

// The next logical line from pos: blank lines and ";" comments skipped, a
// backslash escapes a line break, a quoted part may span lines.
bool ReadLine(const QByteArray& data, int& pos, Line& line)
{
    const int n = data.size();
    const char* const d = data.constData();
    bool inQuotes = false;
    line.equals = -1;
    int start = pos;
    while (start < n && IsSpace(d[start]))
        ++start;
    int i = start;
    bool done = false;
    while (i < n && !done) {
        while (i < n && !IsSpecial(d[i]))
            ++i;
        if (i == n)
            break;
        char ch = d[i++];
        if (ch == '=') {
            if (!inQuotes && line.equals == -1)
                line.equals = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                --i;
                done = true;
            }
        } else if (ch == '\\') {
            if (i < n) {
                const char escaped = d[i++];
                if (i < n) {
                    const char next = d[i];
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else {  // ';'
            if (i == start + 1) {
                while (i < n && (ch = d[i]) != '\n' && ch != '\r')
                    ++i;
                while (i < n && IsSpace(d[i]))
                    ++i;
                start = i;
            } else if (!inQuotes) {
                --i;
                done = true;
            }
        }
    }
    pos = i;
    line.start = start;
    line.length = i - start;
    return line.length > 0;
}

void ChopTrailingSpaces(QString& s, int limit)
{
    int i = s.size() - 1;
    while (i >= limit && (s[i] == QLatin1Char(' ') || s[i] == QLatin1Char('\t')))
        s.truncate(i--);
}

// The elements of the value text data[from, to): one for a plain value,
// several for a comma-separated list. Escapes, quotes and spaces as Qt reads
// them; raw bytes decoded as UTF-8 or as Latin-1.
QStringList Elements(const QByteArray& data, int from, int to, bool utf8)
{
    static const char escapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},
                                      {'r', '\r'}, {'t', '\t'}, {'v', '\v'}, {'"', '"'},
                                      {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    const char* const text = data.constData();
    QStringList list;
    QString current;
    bool inQuotes = false;
    bool quoted = false;
    int i = from;
    auto skipSpaces = [&] {
        while (i < to && (text[i] == ' ' || text[i] == '\t'))
            ++i;
    };
    skipSpaces();
    int chopLimit = 0;
    while (i < to) {
        const char c = text[i];
        if (c == '\\') {
            ++i;
            if (i >= to)
                break;
            const char e = text[i++];
            bool simple = false;
            for (const auto& pair : escapes) {
                if (e == pair[0]) {
                    current += QLatin1Char(pair[1]);
                    simple = true;
                    break;
                }
            }
            if (simple) {
                chopLimit = current.size();
                continue;
            }
            const auto isHex = [](char h) {
                return (h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F');
            };
            if ((e == 'x' && i < to && isHex(text[i])) || (e >= '0' && e <= '7')) {
                const bool hex = e == 'x';
                int value = hex ? 0 : e - '0';
                while (i < to) {
                    const char d = text[i];
                    // Only the low 16 bits reach the character.
                    if (hex && isHex(d))
                        value = ((value << 4) + (d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10)) & 0xFFFF;
                    else if (!hex && d >= '0' && d <= '7')
                        value = ((value << 3) + (d - '0')) & 0xFFFF;
                    else
                        break;
                    ++i;
                }
                current += QChar(ushort(value));
            } else if (e == '\n' || e == '\r') {
                if (i < to && (text[i] == '\n' || text[i] == '\r') && text[i] != e)
                    ++i;
            }
            // Any other escaped character is dropped.
            chopLimit = current.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipSpaces();
        } else if (c == ',' && !inQuotes) {
            if (!quoted)
                ChopTrailingSpaces(current, chopLimit);
            list.append(current);
            current.clear();
            quoted = false;
            ++i;
            skipSpaces();
            chopLimit = 0;
        } else {
            bool ascii = uchar(c) < 0x80;
            int j = i + 1;
            for (; j < to && text[j] != '\\' && text[j] != '"' && text[j] != ','; ++j)
                ascii = ascii && uchar(text[j]) < 0x80;
            // ASCII reads the same either way, without a converted copy.
            if (ascii || !utf8)
                current.append(QLatin1String(text + i, j - i));
            else
                current.append(QString::fromUtf8(text + i, j - i));
            i = j;
        }
    }
    if (!quoted)
        ChopTrailingSpaces(current, chopLimit);
    list.append(current);
    return list;
}

// Whether the text holds at least length characters between line breaks.
bool HasLongLine(const QByteArray& text, int length)
{
    const char* p = text.constData();
    const char* const end = p + text.size();
    while (end - p >= length) {
        const char* q = p;
        while (q < end && *q != '\n' && *q != '\r')
            ++q;
        if (q - p >= length)
            return true;
        p = q + 1;
    }
    return false;
}

// Whether text[0, size) holds pattern.
bool Holds(const char* text, int size, const char* pattern, int patternSize)
{
    return size >= patternSize &&
           std::search(text, text + size, pattern, pattern + patternSize) != text + size;
}

// Whether the value text [p, end) is one element that reads as a byte array
// ("@ByteArray(", maybe quoted, begins it, and no comma outside quotes
// follows): no typed value, whatever its escapes.
bool OneByteArray(const char* p, const char* const end)
{
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    bool inQuotes = p < end && *p == '"';
    if (inQuotes)
        ++p;
    if (end - p < kByteArrayOpenSize || std::memcmp(p, kByteArrayOpen, kByteArrayOpenSize) != 0)
        return false;
    for (p += kByteArrayOpenSize; p < end; ++p) {
        if (*p == '\\' && p + 1 < end)
            ++p;  // the escaped character is no quote or separator
        else if (*p == '"')
            inQuotes = !inQuotes;
        else if (*p == ',' && !inQuotes)
            return false;
    }
    return true;
}

// The bytes Qt reads a typed element from ("@Variant(...)", "@DateTime(...)"),
// walked: Unsafe when Qt may not read them. With shortened given, a stream
// whose claim StreamWalk::Shortened cuts is put there with its prefix.
StreamWalk::Result WalkTyped(const QString& element, QByteArray* shortened)
{
    // Qt reads the bytes after the opening bracket, the closing one included.
    static const QLatin1String variant("@Variant(");
    static const QLatin1String dateTime("@DateTime(");
    if (!element.endsWith(QLatin1Char(')')))
        return StreamWalk::Result::Fine;
    bool qt4 = true;
    int offset = 0;
    if (element.startsWith(variant)) {
        offset = variant.size();
    } else if (element.startsWith(dateTime)) {
        qt4 = false;  // stream version 5.6
        offset = dateTime.size();
    } else {
        return StreamWalk::Result::Fine;
    }
    const QByteArray bytes = element.mid(offset).toLatin1();
    StreamWalk walk(bytes, qt4);
    const StreamWalk::Result result = walk.Variant(0);
    QByteArray stream;
    if (shortened && result != StreamWalk::Result::Unsafe && walk.Shortened(stream)) {
        *shortened = element.left(offset).toLatin1();
        shortened->reserve(offset + 4 * stream.size());
        // Every byte escaped (an escape ends at the next backslash), the
        // closing bracket as it is.
        static const char hex[] = "0123456789abcdef";
        for (int i = 0; i + 1 < stream.size(); ++i) {
            const uchar b = uchar(stream[i]);
            const char escape[4] = {'\\', 'x', hex[b >> 4], hex[b & 15]};
            shortened->append(escape, 4);
        }
        shortened->append(')');
    }
    return result;
}

// Whether Qt may read the value text data[from, to). A value Qt reads as one
// typed element, the same way whatever its codec, whose stream claims far
// more than it holds gets in shortened the text of that element with the
// claim cut (StreamWalk::Shortened); shortened stays as it is otherwise.
bool ValueSafe(const QByteArray& data, int from, int to, QByteArray& shortened)
{
    // Without "@" or an escape (which could make one) nothing is typed.
    // The library's search, not a loop of ours: the fuzz programs trace
    // every comparison of ours, byte by byte.
    if (to <= from)
        return true;
    const char* const d = data.constData();
    const auto size = static_cast<std::size_t>(to - from);
    const bool at = std::memchr(d + from, '@', size) != nullptr;
    const bool escaped = std::memchr(d + from, '\\', size) != nullptr;
    if (!at && !escaped)
        return true;
    if (OneByteArray(d + from, d + to))
        return true;
    // Without escapes and quotes each element is a piece of the text as it
    // stands (decoding raw bytes makes no ASCII): a typed one shows there.
    const bool quoted = std::memchr(d + from, '"', size) != nullptr;
    if (!escaped && !quoted && !Holds(d + from, to - from, "@Variant(", 9) &&
        !Holds(d + from, to - from, "@DateTime(", 10))
        return true;
    bool nonAscii = false;
    for (int i = from; i < to && !nonAscii; ++i)
        nonAscii = uchar(d[i]) >= 0x80;
    // Qt's decoding of raw non-ASCII bytes depends on its settings codec:
    // both readings must pass.
    for (bool utf8 : {true, false}) {
        if (!utf8 && !nonAscii)
            break;
        const QStringList elements = Elements(data, from, to, utf8);
        const bool single = elements.size() == 1 && !nonAscii;
        for (const QString& element : elements) {
            if (WalkTyped(element, single ? &shortened : nullptr) == StreamWalk::Result::Unsafe)
                return false;
        }
    }
    return true;
}

} // namespace

bool TypedValueSafe(const QString& element)
{
    return WalkTyped(element, nullptr) != StreamWalk::Result::Unsafe;
}

QByteArray WithoutUnsafeSections(const QByteArray& file, bool& removed)
{
    removed = false;
    // [begin, end) of each section, and whether it is kept.
    struct Section {
        int begin;
        int end;
        bool safe;
    };
    std::vector<Section> sections{{0, file.size(), true}};
    // Values whose text Qt gets shortened: [begin, end) of the file and the text.
    struct Shortened {
        int begin;
        int end;
        QByteArray text;
    };
    std::vector<Shortened> shortened;
    int pos = 0;
    Line line;
    QByteArray text;
    while (ReadLine(file, pos, line)) {
        if (file[line.start] == '[') {
            sections.back().end = line.start;
            sections.push_back({line.start, file.size(), true});
        } else if (line.equals != -1 && sections.back().safe) {
            const int begin = line.equals + 1;
            const int end = line.start + line.length;
            text.clear();
            if (!ValueSafe(file, begin, end, text)) {
                sections.back().safe = false;
                removed = true;
            } else if (!text.isEmpty()) {
                shortened.push_back({begin, end, text});
            }
        }
    }
    if (!removed && shortened.empty())
        return file;
    QByteArray kept;
    auto next = shortened.cbegin();
    for (const Section& s : sections) {
        int at = s.begin;
        for (; next != shortened.cend() && next->begin < s.end; ++next) {
            if (s.safe) {
                kept.append(file.constData() + at, next->begin - at);
                kept += next->text;
                at = next->end;
            }
        }
        if (s.safe)
            kept.append(file.constData() + at, s.end - at);
    }
    return kept;
}

namespace {

// How Qt's writer escapes one character: the text, and whether a hex digit
// after it must be escaped too (it would continue a "\x" escape).
struct Escape {
    char text[5];
    unsigned char size;
    bool guardsDigits;
};

struct EscapeTable {
    Escape plain[256];
    Escape afterHex[256]; // a character following a "\x" or "\0" escape
    bool quotes[256];     // ';', ',' and '=' make Qt quote the value
    // The byte a named escape letter stands for ("\\n": '\n'); 0 for any
    // other letter, which the check against the writer's escape refuses.
    unsigned char unescaped[256];
    // A lower-case hex digit's value, as the writer writes them; -1 otherwise.
    signed char hexValue[256];
};

Escape HexEscape(unsigned c)
{
    Escape e{};
    const char* const digits = "0123456789abcdef";
    e.text[0] = '\\';
    e.text[1] = 'x';
    if (c >= 16) {
        e.text[2] = digits[c >> 4];
        e.text[3] = digits[c & 15];
        e.size = 4;
    } else {
        e.text[2] = digits[c];
        e.size = 3;
    }
    e.guardsDigits = true;
    return e;
}

const EscapeTable& Escapes()
{
    static const EscapeTable table = [] {
        EscapeTable t{};
        for (unsigned c = 0; c < 256; ++c) {
            Escape e{};
            const auto named = [&e](char letter) {
                e.text[0] = '\\';
                e.text[1] = letter;
                e.size = 2;
            };
            switch (c) {
            case '\0': named('0'); e.guardsDigits = true; break;
            case '\a': named('a'); break;
            case '\b': named('b'); break;
            case '\f': named('f'); break;
            case '\n': named('n'); break;
            case '\r': named('r'); break;
            case '\t': named('t'); break;
            case '\v': named('v'); break;
            case '"':
            case '\\':
                named(char(c));
                break;
            default:
                if (c <= 0x1F || c >= 0x7F) {
                    e = HexEscape(c);
                } else {
                    e.text[0] = char(c);
                    e.size = 1;
                }
            }
            t.plain[c] = e;
            const bool hexDigit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            t.afterHex[c] = hexDigit ? HexEscape(c) : e;
            t.quotes[c] = c == ';' || c == ',' || c == '=';
            if (e.size == 2)
                t.unescaped[static_cast<unsigned char>(e.text[1])] = static_cast<unsigned char>(c);
            t.hexValue[c] = static_cast<signed char>(c >= '0' && c <= '9' ? int(c - '0')
                                                     : c >= 'a' && c <= 'f' ? int(c - 'a' + 10)
                                                                            : -1);
        }
        return t;
    }();
    return table;
}

// The escapes of EscapeTable packed one to a word for the writer's and the
// reader's loops:
// the text in the low 4 bytes (as memcpy lays them out), its size in the
// next byte, whether it guards the next digit in bit 40, and whether its
// byte makes Qt quote the value in bit 41.
struct PackedEscapes {
    uint64_t word[2][256]; // [after an escape that guards digits][byte]
    uint32_t firstBytes[5]; // selects the first n bytes of a word so laid out
    // Whether a byte's escape guards the next digit, as (guard & keep) | set
    // of the guard before it: only a hex digit keeps it. The writer's loop
    // so finds the next guard without waiting for the word it loads.
    unsigned char keepGuard[256];
    unsigned char setGuard[256];
};

const PackedEscapes& Packed()
{
    static const PackedEscapes packed = [] {
        const EscapeTable& table = Escapes();
        PackedEscapes p{};
        for (int n = 0; n <= 4; ++n) {
            const unsigned char bytes[4] = {uchar(n > 0 ? 0xFF : 0), uchar(n > 1 ? 0xFF : 0), uchar(n > 2 ? 0xFF : 0),
                                            uchar(n > 3 ? 0xFF : 0)};
            std::memcpy(&p.firstBytes[n], bytes, 4);
        }
        for (int guard = 0; guard < 2; ++guard) {
            for (int c = 0; c < 256; ++c) {
                const Escape& e = guard ? table.afterHex[c] : table.plain[c];
                uint32_t text = 0;
                std::memcpy(&text, e.text, 4);
                p.word[guard][c] = uint64_t(text) | uint64_t(e.size) << 32 | uint64_t(e.guardsDigits) << 40 |
                                   uint64_t(table.quotes[c]) << 41;
            }
        }
        for (int c = 0; c < 256; ++c) {
            const bool keep = table.afterHex[c].guardsDigits != table.plain[c].guardsDigits;
            p.keepGuard[c] = keep;
            p.setGuard[c] = !keep && table.plain[c].guardsDigits;
        }
        return p;
    }();
    return packed;
}

// Reads a value as Qt's INI writer writes it back into bytes; false for any other
// text. Each unit of the text (a character or an escape) is decoded and must
// be exactly the escape the writer gives its byte there, and the quotes must
// be there exactly when the writer would put them.
bool UnescapeByteArray(const char* p, const char* end, QByteArray& bytes)
{
    const bool quoted = p < end && *p == '"';
    if (quoted) {
        if (end - p < 2 || end[-1] != '"')
            return false;
        ++p;
        --end;
    }
    if (end - p < kByteArrayOpenSize + 1 || std::memcmp(p, kByteArrayOpen, kByteArrayOpenSize) != 0 ||
        end[-1] != ')')
        return false;
    p += kByteArrayOpenSize;
    --end;
    const EscapeTable& table = Escapes();
    const PackedEscapes& packed = Packed();
    bytes.resize(int(end - p));
    char* out = bytes.data();
    bool guard = false;
    bool quotes = false;
    // Four characters at a time hold any unit: its byte is decoded, and the
    // unit compared with the writer's escape for that byte in one word.
    // Hex digits are the writer's lower-case ones; a second digit is taken
    // when there is one, as Qt takes it.
    while (end - p >= 4) {
        uint32_t w = 0;
        std::memcpy(&w, p, 4);
        unsigned char four[4];
        std::memcpy(four, p, 4);
        unsigned c = four[0];
        if (c == '\\') {
            if (four[1] == 'x') {
                const int high = table.hexValue[four[2]];
                const int low = table.hexValue[four[3]];
                if (high < 0)
                    return false;
                c = unsigned(low < 0 ? high : high * 16 + low);
            } else {
                c = table.unescaped[four[1]];
            }
        }
        const uint64_t e = packed.word[guard][c];
        const unsigned size = unsigned(e >> 32) & 0xFF;
        if (((w ^ uint32_t(e)) & packed.firstBytes[size]) != 0)
            return false;
        p += size;
        guard = (e >> 40) & 1;
        quotes = quotes || ((e >> 41) & 1);
        *out++ = char(c);
    }
    while (p < end) {
        const char* const unit = p;
        unsigned char c = static_cast<unsigned char>(*p++);
        if (c == '\\') {
            if (p == end)
                return false;
            const char e = *p++;
            if (e == 'x') {
                // One or two lower-case hex digits; the table below checks the count.
                int value = 0;
                int digits = 0;
                while (digits < 2 && p < end && ((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) {
                    value = value * 16 + (*p <= '9' ? *p - '0' : *p - 'a' + 10);
                    ++p;
                    ++digits;
                }
                c = static_cast<unsigned char>(value);
            } else {
                c = table.unescaped[static_cast<unsigned char>(e)];
            }
        }
        const Escape& expected = guard ? table.afterHex[c] : table.plain[c];
        const int size = int(p - unit);
        if (size != expected.size)
            return false;
        for (int i = 0; i < size; ++i) {
            if (unit[i] != expected.text[i])
                return false;
        }
        guard = expected.guardsDigits;
        quotes = quotes || table.quotes[c];
        *out++ = char(c);
    }
    if (quotes != quoted)
        return false;
    bytes.resize(int(out - bytes.constData()));
    return true;
}

// Whether Qt's writer quotes a value holding the bytes [in, end).
bool NeedsQuotes(const unsigned char* in, const unsigned char* const end)
{
    const EscapeTable& table = Escapes();
    for (; in < end; ++in) {
        if (table.quotes[*in])
            return true;
    }
    return false;
}

// The escapes of the bytes [in, end) written at out, which has room for 4
// per byte and 3 more, after an escape that guards digits when guard is 1;
// returns the end, and guard as it stands after the last byte.
char* EscapeRun(const unsigned char* in, const unsigned char* const end, char* out, unsigned& guard)
{
    const PackedEscapes& packed = Packed();
    unsigned g = guard;
    for (; in < end; ++in) {
        const unsigned c = *in;
        const uint64_t e = packed.word[g][c];
        const auto text = static_cast<uint32_t>(e);
        std::memcpy(out, &text, 4);
        out += (e >> 32) & 0xFF;
        // A digit escaped after an escape keeps guarding the next one.
        g = (g & packed.keepGuard[c]) | packed.setGuard[c];
    }
    guard = g;
    return out;
}

// Collects a file's text into pieces for a sink: the escapes are written
// straight into the piece, which stays in the cache from one to the next.
class PieceWriter {
public:
    explicit PieceWriter(const PieceSink& sink) : m_sink(sink), m_piece(std::size_t(kPiece + kSlack)) {}

    bool Append(const char* data, qint64 size)
    {
        if (m_used + size > kPiece) {
            if (!Flush())
                return false;
            if (size >= kPiece)
                return m_sink(data, size);
        }
        std::memcpy(m_piece.data() + m_used, data, std::size_t(size));
        m_used += size;
        return true;
    }

    // The value Qt's INI writer writes for bytes, a run of bytes at a time.
    bool AppendEscaped(const BlobView& bytes)
    {
        const auto* in = reinterpret_cast<const unsigned char*>(bytes.data);
        const auto* const end = in + bytes.size;
        const bool quotes = NeedsQuotes(in, end);
        if ((quotes && !Append("\"", 1)) || !Append(kByteArrayOpen, kByteArrayOpenSize))
            return false;
        unsigned guard = 0;
        while (in < end) {
            if (kPiece - m_used < 4 * kRun && !Flush())
                return false;
            const auto* const stop = in + std::min<std::ptrdiff_t>(kRun, end - in);
            m_used = EscapeRun(in, stop, m_piece.data() + m_used, guard) - m_piece.data();
            in = stop;
        }
        return Append(")", 1) && (!quotes || Append("\"", 1));
    }

    bool Flush()
    {
        const qint64 used = m_used;
        m_used = 0;
        return used == 0 || m_sink(m_piece.data(), used);
    }

private:
    static constexpr qint64 kPiece = qint64(1) << 20;
    // Bytes escaped at a time: their escapes fit in what a piece has left.
    static constexpr qint64 kRun = qint64(1) << 16;
    // The last escape's word is stored whole.
    static constexpr qint64 kSlack = 4;
    const PieceSink& m_sink;
    std::vector<char> m_piece;
    qint64 m_used = 0;
};

inline quint64 FingerprintStep(quint64 lane, const unsigned char* word)
{
    constexpr quint64 kOdd = 0x9e3779b97f4a7c15u;
    quint64 w = 0;
    std::memcpy(&w, word, 8);
    const quint64 mixed = lane ^ w;
    return ((mixed << 29) | (mixed >> 35)) * kOdd;
}

} // namespace

void Fingerprint::Block(const unsigned char* block)
{
    for (int lane = 0; lane < 4; ++lane)
        m_lanes[lane] = FingerprintStep(m_lanes[lane], block + 8 * lane);
}

void Fingerprint::Add(const char* data, qint64 size)
{
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    const auto* const end = in + size;
    int held = int(m_size % 32);
    m_size += size;
    if (held > 0) {
        const int n = int(std::min<qint64>(32 - held, end - in));
        std::memcpy(m_tail + held, in, std::size_t(n));
        in += n;
        held += n;
        if (held < 32)
            return;
        Block(m_tail);
    }
    // The lanes in registers: each waits only for its own last step.
    quint64 a = m_lanes[0], b = m_lanes[1], c = m_lanes[2], d = m_lanes[3];
    for (; end - in >= 32; in += 32) {
        a = FingerprintStep(a, in);
        b = FingerprintStep(b, in + 8);
        c = FingerprintStep(c, in + 16);
        d = FingerprintStep(d, in + 24);
    }
    m_lanes[0] = a;
    m_lanes[1] = b;
    m_lanes[2] = c;
    m_lanes[3] = d;
    std::memcpy(m_tail, in, std::size_t(end - in));
}

bool Fingerprint::operator==(const Fingerprint& other) const
{
    // The bytes past the last whole block, with the rest of the block zero.
    Fingerprint a = *this;
    Fingerprint b = other;
    const int held = int(m_size % 32);
    std::memset(a.m_tail + held, 0, std::size_t(32 - held));
    std::memset(b.m_tail + other.m_size % 32, 0, std::size_t(32 - other.m_size % 32));
    a.Block(a.m_tail);
    b.Block(b.m_tail);
    return m_size == other.m_size && std::memcmp(a.m_lanes, b.m_lanes, sizeof a.m_lanes) == 0;
}

Fingerprint Fingerprint::Of(const QByteArray& bytes)
{
    Fingerprint f;
    f.Add(bytes.constData(), bytes.size());
    return f;
}

QByteArray LargeBuffer(int size)
{
    QByteArray buffer(size, Qt::Uninitialized);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // The whole huge pages inside the buffer, before anything touches them;
    // a refusal only leaves the small pages.
    constexpr std::uintptr_t kHuge = std::uintptr_t(1) << 21;
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (begin + std::uintptr_t(size)) & ~(kHuge - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
    return buffer;
}

namespace {

// The line from pos when it is "key=<large byte array as written>": the
// value's [begin, end) and its bytes. Such a value holds no raw line break,
// ';' or '=' outside its quotes and no bare quote, so the line ends at the
// next line break, as ReadLine would find it, without a walk through its
// escapes; any other line is left to ReadLine.
bool WrittenByteArrayLine(const QByteArray& file, int pos, int minimumSize, const char*& begin,
                          const char*& end, QByteArray& bytes)
{
    const char* p = file.constData() + pos;
    const char* const last = file.constData() + file.size();
    while (p < last && IsSpace(*p))
        ++p;
    // The key: a backslash (Qt's separator of groups in a section) takes the
    // character after it, unless that one breaks the line.
    for (; p < last && *p != '='; ++p) {
        if (*p == '\\' && p + 1 < last && p[1] != '\n' && p[1] != '\r')
            ++p;
        else if (IsSpecial(*p))
            return false;
    }
    if (p == last)
        return false;
    begin = p + 1;
    const qsizetype rest = last - begin;
    if (rest < qMax(minimumSize, kByteArrayOpenSize + 2) || (std::memcmp(begin, kByteArrayOpen, kByteArrayOpenSize) != 0 &&
                               (*begin != '"' || std::memcmp(begin + 1, kByteArrayOpen, kByteArrayOpenSize) != 0)))
        return false;
    const void* const newline = std::memchr(begin, '\n', size_t(rest));
    end = newline ? static_cast<const char*>(newline) : last;
    if (end > begin && end[-1] == '\r')
        --end;
    return end - begin >= minimumSize && UnescapeByteArray(begin, end, bytes) && bytes.size() >= minimumSize;
}

} // namespace

QByteArray TakeByteArrays(const QByteArray& file, const QByteArray& tag, int minimumSize,
                          QVector<QByteArray>& blobs)
{
    // Such a value begins so, and is at least minimumSize long without a
    // raw line break (the writer escapes them).
    if (!HasLongLine(file, minimumSize) ||
        !Holds(file.constData(), file.size(), kByteArrayOpen, kByteArrayOpenSize))
        return file;
    QByteArray out;
    int copied = 0; // file[0, copied) is in out
    int pos = 0;
    Line line;
    QByteArray bytes;
    for (;;) {
        const char* value = nullptr;
        const char* end = nullptr;
        if (WrittenByteArrayLine(file, pos, minimumSize, value, end, bytes)) {
            pos = int(end - file.constData());
        } else {
            if (!ReadLine(file, pos, line))
                break;
            if (line.equals == -1 || line.length - (line.equals + 1 - line.start) < minimumSize)
                continue;
            value = file.constData() + line.equals + 1;
            end = file.constData() + line.start + line.length;
            if (!UnescapeByteArray(value, end, bytes) || bytes.size() < minimumSize)
                continue;
        }
        out.append(file.constData() + copied, int(value - file.constData()) - copied);
        out.append(kByteArrayOpen, kByteArrayOpenSize);
        out.append(tag);
        out.append(QByteArray::number(blobs.size()));
        out.append("@)");
        copied = int(end - file.constData());
        blobs.append(bytes);
        bytes = QByteArray();
    }
    if (copied == 0)
        return file;
    out.append(file.constData() + copied, file.size() - copied);
    return out;
}

bool PutByteArrays(const QByteArray& text, const QByteArray& tag, int blobCount, const BlobSource& blob,
                   const PieceSink& sink)
{
    const QByteArray marker = QByteArray(kByteArrayOpen) + tag;
    // Where each stand-in is: [at, end) of the text and its blob.
    struct Place {
        int at;
        int end;
        int blob;
    };
    std::vector<Place> places;
    for (int at = text.indexOf(marker); at != -1; at = text.indexOf(marker, places.back().end)) {
        int p = at + marker.size();
        int index = 0;
        const int digits = p;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9' && p - digits < 9)
            index = index * 10 + (text[p++] - '0');
        if (p == digits || p + 2 > text.size() || text[p] != '@' || text[p + 1] != ')' || index >= blobCount)
            return false;
        places.push_back({at, p + 2, index});
    }
    PieceWriter out(sink);
    int copied = 0;
    for (const Place& place : places) {
        if (!out.Append(text.constData() + copied, place.at - copied) || !out.AppendEscaped(blob(place.blob)))
            return false;
        copied = place.end;
    }
    return out.Append(text.constData() + copied, text.size() - copied) && out.Flush();
}

} // namespace settingsfile
