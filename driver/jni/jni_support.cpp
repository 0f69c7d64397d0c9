/*
 * Converts between Java strings and C text, and copies byte arrays across JNI. JavaText reads a
 * Java string as UTF-16 units and re-encodes it to UTF-8 with AppendUtf8. NewJavaString decodes C
 * text with DecodeUtf8 and falls back to one unit per byte when the text is not well-formed UTF-8.
 * Every JNI call that can throw is followed by ClearPending, so callers see a failure as a null,
 * refused or zero result rather than as a pending exception.
 */
#include "jni/jni_support.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace korvicard_jni {

namespace {

// Written in place of a lone surrogate, which has no UTF-8 form.
constexpr unsigned kReplacement = 0xFFFD;

bool IsHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Encodes one code point in 1 to 4 bytes; U+20AC, for example, takes the three-byte branch and
// gives E2 82 AC.
void AppendCodePoint(unsigned cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Appends the UTF-8 form of count UTF-16 units to out: a surrogate pair as its code point, a
// lone surrogate as U+FFFD. False (out as far as it got) at a unit U+0000.
bool AppendUtf8(const jchar* units, std::size_t count, std::string& out) {
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned unit = units[i];
        // U+0000 stops the conversion so that JavaText can refuse the text instead of letting a C
        // reader cut it short.
        if (unit == 0) return false;
        // A high surrogate pairs only with a low surrogate right after it and inside count; D83D
        // DE00 gives (0x3D << 10) + 0x200 + 0x10000 = U+1F600.
        if (IsHighSurrogate(unit) && i + 1 < count && IsLowSurrogate(units[i + 1])) {
            AppendCodePoint(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00u), out);
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            AppendCodePoint(kReplacement, out);
        } else {
            AppendCodePoint(unit, out);
        }
    }
    return true;
}

// Decodes well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF) into
// UTF-16; false at the first malformed sequence.
bool DecodeUtf8(const unsigned char* s, std::size_t n, std::vector<jchar>& out) {
    std::size_t i = 0;
    while (i < n) {
        const unsigned c = s[i];
        unsigned cp = 0;
        std::size_t extra = 0;
        if (c < 0x80) {
            cp = c;
        } else if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1F;
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0F;
            extra = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07;
            extra = 3;
        } else {
            return false;
        }
        // The last continuation byte is at i + extra, so that index must be below n.
        if (extra > 0 && i + extra >= n) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned t = s[i + k];
            if ((t & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        // Rejects overlong three- and four-byte forms, surrogates written as UTF-8, and values
        // past U+10FFFF; E2 82 AC builds 0x2, then 0x82, then 0x20AC and passes.
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
            return false;
        }
        // Code points above U+FFFF become a surrogate pair: U+1F600 leaves 0xF600, which gives
        // D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<jchar>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<jchar>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<jchar>(cp));
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace

JavaText::JavaText(JNIEnv* env, jstring text) {
    // A null string leaves present_ false, so get() is null and refused() is false.
    if (text == nullptr) return;
    present_ = true;
    const jsize count = env->GetStringLength(text);
    std::vector<jchar> units(static_cast<std::size_t>(count));
    if (count > 0) env->GetStringRegion(text, 0, count, units.data());
    // A pending exception from either JNI read refuses the text the same way a U+0000 does.
    refused_ = ClearPending(env) || !AppendUtf8(units.data(), units.size(), bytes_);
}

std::size_t JavaText::WholeCharacters(std::size_t limit) const {
    const std::size_t size = static_cast<std::size_t>(length());
    if (size <= limit) return size;
    // Example: bytes 61 C3 A9 with limit 2 reach bytes_[2] = A9, a continuation byte, and step
    // back to 1, which keeps only the 'a'.
    std::size_t end = limit;
    // Back off continuation bytes to the start of the character that crosses the limit.
    while (end > 0 && (static_cast<unsigned char>(bytes_[end]) & 0xC0) == 0x80) --end;
    return end;
}

jstring NewJavaString(JNIEnv* env, const char* text, std::size_t length) {
    std::vector<jchar> units;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    if (text != nullptr && !DecodeUtf8(bytes, length, units)) {
        // Any units pushed before the failure are replaced by one unit per byte; C3 28, for
        // example, fails at its second byte and becomes U+00C3 U+0028.
        units.assign(bytes, bytes + length);
    }
    jstring result = env->NewString(units.data(), static_cast<jsize>(units.size()));
    // A failed NewString gives null, with its exception cleared.
    if (ClearPending(env)) return nullptr;
    return result;
}

jstring NewJavaString(JNIEnv* env, const char* text) {
    // A null text is passed on as zero bytes.
    return NewJavaString(env, text, text == nullptr ? 0 : std::strlen(text));
}

jbyteArray NewJavaBytes(JNIEnv* env, const std::uint8_t* data, std::size_t length) {
    jbyteArray array = env->NewByteArray(static_cast<jsize>(length));
    if (ClearPending(env) || array == nullptr) return nullptr;
    if (length > 0) {
        env->SetByteArrayRegion(array, 0, static_cast<jsize>(length),
                                reinterpret_cast<const jbyte*>(data));
        ClearPending(env);
    }
    return array;
}

std::size_t CopyFromJava(JNIEnv* env, jbyteArray array, std::uint8_t* dest, std::size_t width) {
    if (array == nullptr || dest == nullptr) return 0;
    // A 10-byte array with width 4 copies 4 bytes; a 2-byte array copies 2 and leaves the rest of
    // dest as it was.
    const std::size_t count = std::min(static_cast<std::size_t>(env->GetArrayLength(array)), width);
    if (count > 0) {
        env->GetByteArrayRegion(array, 0, static_cast<jsize>(count),
                                reinterpret_cast<jbyte*>(dest));
        // A failed region copy reports that nothing was copied.
        if (ClearPending(env)) return 0;
    }
    return count;
}

std::size_t CopyToJava(JNIEnv* env, jbyteArray array, const std::uint8_t* source,
                       std::size_t width) {
    if (array == nullptr || source == nullptr) return 0;
    const std::size_t count = std::min(static_cast<std::size_t>(env->GetArrayLength(array)), width);
    if (count > 0) {
        env->SetByteArrayRegion(array, 0, static_cast<jsize>(count),
                                reinterpret_cast<const jbyte*>(source));
        if (ClearPending(env)) return 0;
    }
    return count;
}

}  // namespace korvicard_jni
