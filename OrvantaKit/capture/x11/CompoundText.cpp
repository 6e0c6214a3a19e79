/*
 * Decodes X Compound Text into UTF-8 in one pass over the bytes, tracking which character set each
 * half currently holds: GL for bytes below 0x80, and GR for bytes from 0xA0. Escape sequences
 * switch those sets, enter or leave UTF-8 mode, or carry extended segments. Text bytes are brought
 * into the form their ICU converter reads and passed to Output, which gathers runs per converter
 * and decodes each run at once. Unreadable bytes become U+FFFD, while C0 controls and DEL pass
 * through unchanged.
 */
#include "OrvantaKit/capture/x11/CompoundText.hpp"

#include "OrvantaKit/core/Text.hpp"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace orvanta::x11 {
namespace {

constexpr char escape = 0x1B;
constexpr unsigned char controlSequenceIntroducer = 0x9B;
constexpr std::string_view replacement = "\xEF\xBF\xBD";

// What the bytes of one half (GL or GR) currently mean.
struct CharacterSet {
    enum class Kind { ascii, singleByte, doubleByte, unknown };
    Kind kind = Kind::ascii;
    const char* converter = nullptr; // ICU converter for singleByte and doubleByte
};

// ISO 8859 parts by the final byte of their 96-character designation (ESC - F).
const char* singleByteConverter(char final) {
    switch (final) {
    case 'A':
        return "ISO-8859-1";
    case 'B':
        return "ISO-8859-2";
    case 'C':
        return "ISO-8859-3";
    case 'D':
        return "ISO-8859-4";
    case 'F':
        return "ISO-8859-7";
    case 'G':
        return "ISO-8859-6";
    case 'H':
        return "ISO-8859-8";
    case 'L':
        return "ISO-8859-5";
    case 'M':
        return "ISO-8859-9";
    case 'b':
        return "ISO-8859-15";
    default:
        return nullptr;
    }
}

// Double-byte sets by their final byte (ESC $ ( F or ESC $ ) F), read in their EUC form.
const char* doubleByteConverter(char final) {
    switch (final) {
    case 'A':
        return "EUC-CN"; // GB 2312
    case 'B':
        return "EUC-JP"; // JIS X 0208
    case 'C':
        return "EUC-KR"; // KS C 5601
    default:
        return nullptr;
    }
}

// Segments are gathered by converter and decoded a run at a time.
class Output {
  public:
    // A change of converter flushes the earlier run first, so output keeps the input's order and a
    // double-byte run is decoded as a whole; nullptr marks the ASCII run.
    void append(const char* converter, std::string_view bytes) {
        if (converter != converter_)
            flush();
        converter_ = converter;
        pending_.append(bytes);
    }
    void appendUTF8(std::string_view text) {
        flush();
        result_ += text;
    }
    std::string finish() {
        flush();
        return std::move(result_);
    }

  private:
    // A run without a converter is only checked as UTF-8. A run that ICU cannot read at all
    // becomes a single U+FFFD, however long it was.
    void flush() {
        if (pending_.empty())
            return;
        if (!converter_) {
            result_ += text::validUTF8(pending_);
        } else {
            icu::UnicodeString decoded(pending_.data(), int32_t(pending_.size()), converter_);
            if (decoded.isBogus()) {
                result_ += replacement;
            } else {
                // Single-byte converters mark a byte they cannot map with SUB; only upper
                // halves are decoded here, so SUB never stood in the text itself.
                decoded.findAndReplace(icu::UnicodeString(char16_t(0x1A)),
                                       icu::UnicodeString(char16_t(0xFFFD)));
                decoded.toUTF8String(result_);
            }
        }
        pending_.clear();
    }

    const char* converter_ = nullptr;
    std::string pending_;
    std::string result_;
};

// Index after the escape sequence starting at `start` (ESC, intermediates 0x20–0x2F, one
// final byte 0x30–0x7E), or the text's end when it is cut short.
std::size_t escapeEnd(std::string_view bytes, std::size_t start) {
    // Example: at "ESC $ ( B" the scan passes '$' and '(' and returns the index after 'B', four
    // bytes on; for a bare "ESC $" at the end it returns the text's size.
    std::size_t i = start + 1;
    while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F)
        ++i;
    return i < bytes.size() ? i + 1 : bytes.size();
}

} // namespace

std::string compoundTextToUTF8(std::string_view bytes) {
    // GL starts as ASCII and GR as Latin-1 until an escape designates another set.
    CharacterSet left;                                                // ASCII
    CharacterSet right{CharacterSet::Kind::singleByte, "ISO-8859-1"}; // Latin-1
    bool inUTF8 = false;
    Output out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == escape) {
            const std::size_t end = escapeEnd(bytes, i);
            const std::string_view sequence = bytes.substr(i + 1, end - i - 1);
            i = end;
            // In UTF-8 mode, text bytes are copied up to the next ESC, and designations are
            // ignored until "%@" returns to the designated sets.
            if (sequence == "%G") {
                inUTF8 = true;
                continue;
            }
            if (sequence == "%@") {
                inUTF8 = false;
                continue;
            }
            if (sequence.size() == 3 && sequence.substr(0, 2) == "%/") {
                // An extended segment: two length bytes, a name ending in STX, the text.
                if (i + 2 > bytes.size())
                    break;
                // Each length byte carries seven bits: bytes 0x80 0x85 give 0 * 128 + 5 = 5 bytes
                // of segment. A length running past the end is cut to what is there.
                const std::size_t length =
                    std::size_t((static_cast<unsigned char>(bytes[i]) & 0x7F) * 128 +
                                (static_cast<unsigned char>(bytes[i + 1]) & 0x7F));
                const std::string_view segment = bytes.substr(i + 2, length);
                i = std::min(bytes.size(), i + 2 + length);
                const auto nameEnd = segment.find('\x02');
                if (nameEnd == std::string_view::npos)
                    continue;
                const std::string_view name = segment.substr(0, nameEnd);
                const std::string_view body = segment.substr(nameEnd + 1);
                // Only UTF-8 and ISO 8859-15 segments are read. A segment in any other named
                // encoding gives one U+FFFD, and an empty one gives nothing.
                if (name == "utf-8" || name == "UTF-8")
                    out.appendUTF8(text::validUTF8(body));
                else if (name == "iso8859-15" || name == "ISO8859-15")
                    out.append("ISO-8859-15", body);
                else if (!body.empty())
                    out.appendUTF8(replacement);
                continue;
            }
            if (inUTF8 || sequence.empty())
                continue;
            const char final = sequence.back();
            const std::string_view designation = sequence.substr(0, sequence.size() - 1);
            // The last designation byte picks the half: "(" and "$(" set GL, while ")", "$)" and
            // "-" set GR. For example, ESC - F puts ISO-8859-7 into GR, and ESC $ ( B puts EUC-JP
            // into GL.
            CharacterSet set;
            // Of the 94-character sets, only finals 'B' and 'J' are read, both as ASCII; any other
            // final marks that half unknown.
            if (designation == "(" || designation == ")") { // 94 characters
                set.kind = final == 'B' || final == 'J' ? CharacterSet::Kind::ascii
                                                        : CharacterSet::Kind::unknown;
            } else if (designation == "-") { // 96 characters
                set.converter = singleByteConverter(final);
                set.kind =
                    set.converter ? CharacterSet::Kind::singleByte : CharacterSet::Kind::unknown;
            } else if (designation == "$(" || designation == "$)") {
                set.converter = doubleByteConverter(final);
                set.kind =
                    set.converter ? CharacterSet::Kind::doubleByte : CharacterSet::Kind::unknown;
            } else {
                continue; // not a designation
            }
            (designation.back() == '(' ? left : right) = set;
            continue;
        }
        if (inUTF8) {
            const std::size_t end = std::min(bytes.find(escape, i), bytes.size());
            out.appendUTF8(text::validUTF8(bytes.substr(i, end - i)));
            i = end;
            continue;
        }
        // This check comes after UTF-8 mode, so inside a UTF-8 segment 0x9B is just text.
        // Everything up to the first byte in 0x40–0x7E is skipped, then that byte as well; a
        // sequence cut short skips to the end.
        if (byte == controlSequenceIntroducer) {
            // Writing direction: parameters and intermediates, then a final byte.
            ++i;
            while (i < bytes.size() && (static_cast<unsigned char>(bytes[i]) < 0x40 ||
                                        static_cast<unsigned char>(bytes[i]) > 0x7E))
                ++i;
            ++i;
            continue;
        }
        if (byte < 0x20 || byte == 0x7F) {
            out.appendUTF8(std::string(1, char(byte)));
            ++i;
            continue;
        }
        // The remaining C1 controls carry no text and each becomes U+FFFD.
        if (byte >= 0x80 && byte < 0xA0) {
            out.appendUTF8(replacement);
            ++i;
            continue;
        }
        const bool high = byte >= 0x80;
        const CharacterSet& set = high ? right : left;
        switch (set.kind) {
        case CharacterSet::Kind::ascii:
            // A GR byte under an ASCII set has no character, so it becomes U+FFFD.
            out.append(nullptr, high ? replacement : std::string_view(&bytes[i], 1));
            ++i;
            break;
        case CharacterSet::Kind::singleByte: {
            // The set's characters sit in its upper half.
            const char upper = char(byte | 0x80);
            out.append(set.converter, std::string_view(&upper, 1));
            ++i;
            break;
        }
        case CharacterSet::Kind::doubleByte: {
            // A lone last byte cannot form a double-byte character and becomes U+FFFD.
            if (i + 1 >= bytes.size()) {
                out.appendUTF8(replacement);
                ++i;
                break;
            }
            // Both bytes get the high bit to form the EUC code: a GL pair 0x30 0x21 is read as
            // 0xB0 0xA1.
            const char pair[2] = {char(byte | 0x80), char(bytes[i + 1] | 0x80)};
            out.append(set.converter, std::string_view(pair, 2));
            i += 2;
            break;
        }
        case CharacterSet::Kind::unknown:
            out.appendUTF8(replacement);
            ++i;
            break;
        }
    }
    return out.finish();
}

} // namespace orvanta::x11
