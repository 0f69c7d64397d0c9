// The native methods of korvicard.KorviCardDriver. Each converts its Java
// arguments, calls the C export of the same operation and converts the results back. The
// generated header korvicard_KorviCardDriver.h declares every entry point, so the compiler
// checks each name and signature.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <tuple>
#include <vector>

#include "api/c_api_frame.h"
#include "core/protocol/error_codes.h"
#include "core/protocol/reader_session.h"
#include "jni/jni_binding.h"
#include "jni/jni_records.h"
#include "jni/jni_support.h"
#include "korvicard/KorviCardDriver.h"
#include "korvicard_KorviCardDriver.h"

using namespace korvicard_jni;

// Builds the exported C symbol the JVM binds a native method to: the return type, the JNI calling
// convention and the class prefix, with name appended. An overloaded Java method passes its
// signature suffix inside name, as SetIdPhotoAddress__JZ and SetIdPhotoAddress__J_3BZ do, so both
// overloads get distinct symbols.
#define KC_JNI(ret, name) extern "C" JNIEXPORT ret JNICALL Java_korvicard_KorviCardDriver_##name

namespace {

// Every text and byte buffer here has this size: 255 usable bytes plus one that stays 0 from the
// zero fill.
constexpr int kTextSize = 256;
// The capacity handed to exports is one less than the buffer, so even an export that fills all 255
// bytes leaves byte 255 as a terminator, and Text's strnlen never runs past the array.
constexpr int kTextCapacity = 255;

// Any nonzero result, negative ones included, becomes JNI_TRUE; Beep alone compares with 1
// instead.
jboolean Bool(int result) { return result != 0 ? JNI_TRUE : JNI_FALSE; }

// Runs body; a C++ exception gives onFailure (none crosses into the JVM).
template <class R, class Body>
R Safe(R onFailure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return onFailure;
    }
}

// Pattern U: body gets the UTF-8 text of each string argument (a const JavaText& each).
// A string JavaText refuses fails the call with the value refused before anything reaches
// the driver.
template <class R, class Body, class... Strings>
R WithTexts(JNIEnv* env, R refused, Body&& body, Strings... strings) {
    // Every string is converted before any is checked, and the refusal check runs inside Safe, so
    // a conversion that throws also yields refused.
    return Safe<R>(refused, [&]() -> R {
        // One JavaText per string argument, in argument order; they live until body returns, so
        // the pointers body takes from get() are only good during the call.
        const std::array<JavaText, sizeof...(Strings)> texts{JavaText(env, strings)...};
        for (const JavaText& text : texts) {
            // The first refused string ends the call; body never runs, so no export sees a partial
            // set of arguments.
            if (text.refused()) return refused;
        }
        // std::apply spreads the array into separate parameters, so body must take exactly as many
        // const JavaText& as strings were passed; ChangePassword passes keyA and keyB and gets
        // body(a, b).
        return std::apply(body, texts);
    });
}

// The LCEC_ name of a reader code; nothing for a handle that names no reader.
void ReaderErrorName(int handle, int code, char* buffer, int size) {
    // WithReaderVoid runs the lambda only for a handle that names a session; otherwise the
    // caller's zero-filled buffer is left alone and the Java side receives an empty string.
    WithReaderVoid(handle, [&](ReaderSession&) { GetErrorName(code, buffer, SizeArgument(size)); });
}

// Pattern P: the long-form card record around the call.
template <class Call>
jboolean CardCall(JNIEnv* env, jobject param, Call&& call) {
    // The record is zero-initialised, filled from the Java object, and only its inner param member
    // reaches the export.
    return Safe<jboolean>(JNI_FALSE, [&] {
        KorviCardParamLong record{};
        CardParamFromJava(env, param, &record);
        const int result = call(&record.param);
        // Copied back whatever the result, so the Java object shows what the export left in the
        // record even when the call failed.
        CardParamToJava(env, param, &record);
        return Bool(result);
    });
}

// Pattern T: the identity record around the call.
template <class Call>
jboolean TwoIdCall(JNIEnv* env, jobject param, Call&& call) {
    // Same shape as CardCall, except the whole identity record is passed to the export rather than
    // a member of it.
    return Safe<jboolean>(JNI_FALSE, [&] {
        TwoIdInfoParam record{};
        TwoIdInfoFromJava(env, param, &record);
        const int result = call(&record);
        TwoIdInfoToJava(env, param, &record);
        return Bool(result);
    });
}

jstring Text(JNIEnv* env, const char* buffer) {
    // strnlen caps the length at 255, so a buffer without a terminator inside the capacity still
    // yields at most 255 bytes.
    return NewJavaString(env, buffer, strnlen(buffer, kTextCapacity));
}

// Pattern S: the buffer's text when the export returned 1, else the empty string.
template <class Call>
jstring TextOut(JNIEnv* env, Call&& call) {
    // Returns null only when an exception was caught; every other path gives a Java string,
    // possibly empty.
    return Safe<jstring>(nullptr, [&] {
        char buffer[kTextSize] = {};
        // The export is told 255 bytes, leaving the last byte of the 256-byte buffer as a
        // terminator.
        const int result = call(buffer, kTextCapacity);
        // Only a result of exactly 1 keeps the text: a result of 2 or -1 gives "" even if the
        // export wrote into the buffer.
        return Text(env, result == 1 ? buffer : "");
    });
}

// Pattern S for an export that returns nothing: whatever it wrote.
template <class Call>
jstring TextOutVoid(JNIEnv* env, Call&& call) {
    // Nothing tells success here: the zero fill makes an export that writes nothing come back as
    // "".
    return Safe<jstring>(nullptr, [&] {
        char buffer[kTextSize] = {};
        call(buffer, kTextCapacity);
        return Text(env, buffer);
    });
}

// Pattern A: the array's bytes in place, refused below minimum.
template <class Call>
jboolean InPlace(JNIEnv* env, jbyteArray array, jsize minimum, Call&& call) {
    // The length is read before the null check, and a null array or one shorter than minimum
    // returns false without calling the export; with NtagGetVersion's minimum of 8, a 6-byte array
    // is refused and a 12-byte one reaches the export with length 12.
    return Safe<jboolean>(JNI_FALSE, [&]() -> jboolean {
        const jsize length = ArrayLength(env, array);
        if (array == nullptr || length < minimum) return JNI_FALSE;
        // A native copy of the whole array, so the export works on plain bytes and never on JVM
        // memory.
        std::vector<std::uint8_t> data(static_cast<std::size_t>(length));
        CopyFromJava(env, array, data.data(), data.size());
        const int result = call(data.data(), static_cast<int>(length));
        // The whole copy goes back even on failure, so any bytes the export changed show up in the
        // Java array.
        CopyToJava(env, array, data.data(), data.size());
        return Bool(result);
    });
}

// Pattern B for the APDU reads: the answer's bytes, or an empty array.
template <class Call>
jbyteArray ApduOut(JNIEnv* env, Call&& call) {
    // Null only when an exception was caught; a failed read gives an empty array instead.
    return Safe<jbyteArray>(nullptr, [&] {
        std::uint8_t answer[kTextSize] = {};
        // In and out: the capacity goes in, the export replaces it with the answer's length.
        int length = kTextSize;
        const int result = call(answer, &length);
        // A reported length above the buffer is cut to 256; result 1 with length 300 gives 256
        // bytes, and a result other than 1 or a length of 0 or less gives none.
        const std::size_t count = result == 1 && length > 0
                                      ? std::min(static_cast<std::size_t>(length), sizeof answer)
                                      : 0;
        return NewJavaBytes(env, answer, count);
    });
}

// Pattern B of the identity-server box: the returned length of bytes, or an empty array.
template <class Call>
jbyteArray ServerBytesOut(JNIEnv* env, Call&& call) {
    // Here the export's return value is itself the byte count, so 0 or a negative result both give
    // an empty array.
    return Safe<jbyteArray>(nullptr, [&] {
        std::uint8_t answer[kTextSize] = {};
        const int result = call(answer, kTextSize);
        const std::size_t count =
            result > 0 ? std::min(static_cast<std::size_t>(result), sizeof answer) : 0;
        return NewJavaBytes(env, answer, count);
    });
}

}  // namespace

// --- Lifecycle and errors ------------------------------------------------------------------

KC_JNI(jlong, OpenDevice)
(JNIEnv* env, jobject self, jstring deviceName, jint vidOrPort, jint pid, jint usbIndex,
 jint timeout, jboolean useCallback) {
    // Without an environment nothing can be converted or stored, so -1 comes back before any other
    // work.
    if (env == nullptr) return -1;
    return WithTexts(
        env, jlong{-1},
        [&](const JavaText& name) {
            // The driver object is stored before the device opens, and a failure to store it stops
            // the open with the same -1 a refused name gives.
            if (!StoreDriverObject(env, self)) return jlong{-1};
            // The Java transport callback is handed over only when useCallback is true, null
            // otherwise; the export's handle is widened to jlong.
            return static_cast<jlong>(
                KorviCardOpenDevice(name.get(), vidOrPort, pid, usbIndex, timeout,
                                    useCallback ? JavaTransportCallback : nullptr));
        },
        deviceName);
}

KC_JNI(void, CloseDevice)(JNIEnv*, jobject, jlong handle) {
    // FreePhotoBuffer takes no handle, so closing any device releases the one photo buffer that
    // the identity reads share.
    FreePhotoBuffer();
    // Every entry point narrows its jlong handle through HandleArg before reaching an export.
    KorviCardCloseDevice(HandleArg(handle));
}

// The export's code goes back unchanged, with no mapping.
KC_JNI(jint, GetErrorCode)(JNIEnv*, jobject, jlong handle) {
    return KorviCardGetErrorCode(HandleArg(handle));
}

KC_JNI(jint, GetTwoIdErrorCode)(JNIEnv*, jobject, jlong handle) {
    return KorviCardGetTwoIdErrorCode(HandleArg(handle));
}

// The name comes from ReaderErrorName rather than a C export, so an unknown handle gives ""
// instead of a text.
KC_JNI(jstring, GetErrorInfo)(JNIEnv* env, jobject, jlong handle, jint code) {
    return TextOutVoid(env,
                       [&](char* b, int n) { ReaderErrorName(HandleArg(handle), code, b, n); });
}

// The export writes straight into the zero-filled buffer; whatever it leaves is returned, even if
// nothing.
KC_JNI(jstring, GetTwoIdErrorInfo)(JNIEnv* env, jobject, jlong handle, jint code) {
    return TextOutVoid(
        env, [&](char* b, int n) { KorviCardGetTwoIdErrorInfo(HandleArg(handle), code, b, n); });
}

// Takes no code: the export reports its own last server error text for the handle.
KC_JNI(jstring, GetTwoIdDispatchServerErrorInfo)(JNIEnv* env, jobject, jlong handle) {
    return TextOutVoid(env, [&](char* b, int n) {
        KorviCardGetTwoIdDispatchServerErrorInfo(HandleArg(handle), b, n);
    });
}

// Dials nothing: the answer of the contact-card status, always 0.
KC_JNI(jint, ConnectTest)(JNIEnv*, jobject, jstring, jint) { return ICC_Reader_GetStatus(0, 0); }

// --- Mifare Classic and ISO 14443-A --------------------------------------------------------

KC_JNI(jboolean, Request)(JNIEnv* env, jobject, jlong handle, jint mode, jobject param) {
    // The mode goes to the export unchanged; the card record travels both ways through CardCall.
    return CardCall(env, param, [&](KorviCardParam* p) {
        return KorviCardRequest(HandleArg(handle), mode, p);
    });
}

// Same record round trip as Request, with no mode.
KC_JNI(jboolean, Anticoll)(JNIEnv* env, jobject, jlong handle, jobject param) {
    return CardCall(env, param,
                    [&](KorviCardParam* p) { return KorviCardAnticoll(HandleArg(handle), p); });
}

KC_JNI(jboolean, Select)(JNIEnv* env, jobject, jlong handle, jobject param) {
    return CardCall(env, param,
                    [&](KorviCardParam* p) { return KorviCardSelect(HandleArg(handle), p); });
}

// Key mode and sector pass through as given; the key material, if any, rides in the card record.
KC_JNI(jboolean, Authentication)
(JNIEnv* env, jobject, jlong handle, jint keyMode, jint sector, jobject param) {
    return CardCall(env, param, [&](KorviCardParam* p) {
        return KorviCardAuthentication(HandleArg(handle), keyMode, sector, p);
    });
}

KC_JNI(jboolean, AuthenticationWithPassword)
(JNIEnv* env, jobject, jlong handle, jint keyMode, jint sector, jobject param) {
    return CardCall(env, param, [&](KorviCardParam* p) {
        return KorviCardAuthenticationWithPassword(HandleArg(handle), keyMode, sector, p);
    });
}

// Takes no record, so no Java object is read or written.
KC_JNI(jboolean, Halt)(JNIEnv*, jobject, jlong handle) {
    return Bool(KorviCardHalt(HandleArg(handle)));
}

// The block number is passed unchecked; the read data comes back through the record copy in
// CardCall.
KC_JNI(jboolean, Read)(JNIEnv* env, jobject, jlong handle, jint block, jobject param) {
    return CardCall(env, param,
                    [&](KorviCardParam* p) { return KorviCardRead(HandleArg(handle), block, p); });
}

// The data to write is read from the Java record before the call and the record is copied back
// after it.
KC_JNI(jboolean, Write)(JNIEnv* env, jobject, jlong handle, jint block, jobject param) {
    return CardCall(env, param,
                    [&](KorviCardParam* p) { return KorviCardWrite(HandleArg(handle), block, p); });
}

// The Java int is reinterpreted as unsigned: -1 reaches the export as 4294967295.
KC_JNI(jboolean, Increment)(JNIEnv*, jobject, jlong handle, jint block, jint value) {
    return Bool(KorviCardIncrement(HandleArg(handle), block, static_cast<unsigned>(value)));
}

// The Java method name is used as it stands; it reaches the decrement export with the same
// unsigned reinterpretation as Increment.
KC_JNI(jboolean, Decreament)(JNIEnv*, jobject, jlong handle, jint block, jint value) {
    return Bool(KorviCardDecrement(HandleArg(handle), block, static_cast<unsigned>(value)));
}

KC_JNI(jboolean, Restore)(JNIEnv*, jobject, jlong handle, jint block) {
    return Bool(KorviCardRestore(HandleArg(handle), block));
}

KC_JNI(jboolean, Transfer)(JNIEnv*, jobject, jlong handle, jint block) {
    return Bool(KorviCardTransfer(HandleArg(handle), block));
}

KC_JNI(jboolean, LoadKey)
(JNIEnv* env, jobject, jlong handle, jint keyMode, jint sector, jobject param) {
    return CardCall(env, param, [&](KorviCardParam* p) {
        return KorviCardLoadKey(HandleArg(handle), keyMode, sector, p);
    });
}

KC_JNI(jboolean, Beep)(JNIEnv*, jobject, jlong handle, jint time) {
    // Unlike the other boolean entry points, only a result of exactly 1 is true: 2 or -1 give
    // false.
    return KorviCardBeep(HandleArg(handle), time) == 1 ? JNI_TRUE : JNI_FALSE;
}

// The mode selects how the card number is read; the number returns through the record.
KC_JNI(jboolean, GetCardNo)(JNIEnv* env, jobject, jlong handle, jint mode, jobject param) {
    return CardCall(env, param, [&](KorviCardParam* p) {
        return KorviCardGetCardNo(HandleArg(handle), mode, p);
    });
}

KC_JNI(jboolean, GetCardNoEx)
(JNIEnv* env, jobject, jlong handle, jint requestMode, jint beepTime, jint option1, jint option2,
 jobject param) {
    // The four integer options go to the export in the same order as the Java arguments.
    return CardCall(env, param, [&](KorviCardParam* p) {
        return KorviCardGetCardNoEx(HandleArg(handle), requestMode, beepTime, option1, option2, p);
    });
}

KC_JNI(jboolean, InitValue)(JNIEnv*, jobject, jlong handle, jint block, jint value) {
    // The value stays signed here, unlike Increment and Decreament.
    return Bool(KorviCardInitValue(HandleArg(handle), block, value));
}

KC_JNI(jboolean, ChangePassword)
(JNIEnv* env, jobject, jlong handle, jint sector, jstring keyA, jstring keyB) {
    // Both key strings are converted first; if either is refused the export is not called and
    // false comes back.
    return WithTexts(
        env, JNI_FALSE,
        [&](const JavaText& a, const JavaText& b) {
            return Bool(KorviCardChangePassword(HandleArg(handle), sector, a.get(), b.get()));
        },
        keyA, keyB);
}

KC_JNI(jboolean, ReadData)
(JNIEnv* env, jobject, jlong handle, jint requestMode, jint block, jint blockCount, jint beepTime,
 jint keyMode, jobject param) {
    // Six arguments reach the export in the Java order; the data read lands in the record that
    // CardCall writes back.
    return CardCall(env, param, [&](KorviCardParam* p) {
        return KorviCardReadData(HandleArg(handle), requestMode, block, blockCount, beepTime,
                                 keyMode, p);
    });
}

KC_JNI(jboolean, WriteData)
(JNIEnv* env, jobject, jlong handle, jint block, jint beepTime, jint blockCount, jobject param) {
    return CardCall(env, param, [&](KorviCardParam* p) {
        // Block count follows beep time here, in the export's order rather than ReadData's.
        return KorviCardWriteData(HandleArg(handle), block, beepTime, blockCount, p);
    });
}

KC_JNI(jstring, ReadText)(JNIEnv* env, jobject, jlong handle, jint start) {
    // The text read from the start position is kept only when the export returns 1.
    return TextOut(
        env, [&](char* b, int n) { return KorviCardReadText(HandleArg(handle), start, b, n); });
}

KC_JNI(jboolean, WriteText)(JNIEnv* env, jobject, jlong handle, jint start, jstring text) {
    return WithTexts(
        env, JNI_FALSE,
        [&](const JavaText& chars) {
            // The length from JavaText goes along with the pointer, so the export need not look
            // for a terminator.
            return Bool(KorviCardWriteText(HandleArg(handle), start, chars.get(), chars.length()));
        },
        text);
}

KC_JNI(jboolean, SetCardType)(JNIEnv*, jobject, jlong handle, jint type) {
    // The card type is stored by the export for later calls on the same handle; nothing is read
    // back here.
    return Bool(KorviCardSetCardType(HandleArg(handle), type));
}

// --- CPU cards, bank, social-security and fuel cards ----------------------------------------

KC_JNI(jboolean, SendCpuCommand)(JNIEnv* env, jobject, jlong handle, jint mode, jobject param) {
    return CardCall(env, param, [&](KorviCardParam* p) {
        // The mode and the command bytes in the record reach the export; its answer returns
        // through the record copy.
        return KorviCardSendCpuCommand(HandleArg(handle), mode, p);
    });
}

KC_JNI(jboolean, ResetCpuCard)(JNIEnv* env, jobject, jlong handle, jobject param) {
    // The reset answer comes back in the same record object the caller passed.
    return CardCall(env, param,
                    [&](KorviCardParam* p) { return KorviCardResetCpuCard(HandleArg(handle), p); });
}

KC_JNI(jboolean, ResetCpuCardNoGetCardNo)(JNIEnv* env, jobject, jlong handle, jobject param) {
    return CardCall(env, param, [&](KorviCardParam* p) {
        return KorviCardResetCpuCardNoGetCardNo(HandleArg(handle), p);
    });
}

KC_JNI(jboolean, DeselectCpuCard)(JNIEnv* env, jobject, jlong handle, jobject param) {
    return CardCall(env, param, [&](KorviCardParam* p) {
        return KorviCardDeselectCpuCard(HandleArg(handle), p);
    });
}

// No mode: the export takes the whole command from the record.
KC_JNI(jboolean, SendCOSCommand)(JNIEnv* env, jobject, jlong handle, jobject param) {
    return CardCall(env, param, [&](KorviCardParam* p) {
        return KorviCardSendCOSCommand(HandleArg(handle), p);
    });
}

KC_JNI(jbyteArray, CpuCardSelectByName)(JNIEnv* env, jobject, jlong handle, jstring name) {
    // Two Safe layers nest here: a refused name makes the inner WithTexts return 0, which ApduOut
    // turns into an empty array.
    return ApduOut(env, [&](std::uint8_t* out, int* length) {
        return WithTexts(
            env, 0,
            [&](const JavaText& chars) {
                // out and length are ApduOut's buffer and its in-out length, passed on untouched.
                return KorviCardCpuCardSelectByName(HandleArg(handle), chars.get(), out, length);
            },
            name);
    });
}

KC_JNI(jbyteArray, CpuCardReadBinary)(JNIEnv* env, jobject, jlong handle, jint sfi) {
    // The short file identifier is passed unchecked; the answer bytes come back as in any ApduOut
    // call.
    return ApduOut(env, [&](std::uint8_t* out, int* length) {
        return KorviCardCpuCardReadBinary(HandleArg(handle), sfi, out, length);
    });
}

KC_JNI(jstring, GetBankCardNo)(JNIEnv* env, jobject, jlong handle) {
    // The card number text is kept only on a result of 1.
    return TextOut(env,
                   [&](char* b, int n) { return KorviCardGetBankCardNo(HandleArg(handle), b, n); });
}

KC_JNI(jstring, GetBankCardNoBy7816)(JNIEnv* env, jobject, jlong handle) {
    return TextOut(
        env, [&](char* b, int n) { return KorviCardGetBankCardNoBy7816(HandleArg(handle), b, n); });
}

// Pattern X: one body with two names.
namespace {
// Shared by entry points that accept their arguments and do nothing with them; the Java side
// always sees false.
jboolean AlwaysFalse() { return JNI_FALSE; }
}  // namespace

// The array argument is neither read nor written.
KC_JNI(jboolean, GetSocialSecurityInfoBy7816)(JNIEnv*, jobject, jlong, jbyteArray) {
    return AlwaysFalse();
}

KC_JNI(jboolean, SendCosResult2Samv)(JNIEnv*, jobject, jlong, jobject) { return AlwaysFalse(); }

// The pin is converted first; if it is refused, the Java card object is never read or written.
KC_JNI(jboolean, GetSinopecCardInfo)
(JNIEnv* env, jobject, jlong handle, jobject card, jstring pin) {
    return WithTexts(
        env, JNI_FALSE,
        [&](const JavaText& chars) {
            KorviCardSinopecCardParam record{};
            // The record is filled from the Java object before the call and copied back after it,
            // success or not.
            SinopecFromJava(env, card, &record);
            const int result = KorviCardGetSinopecCardInfo(HandleArg(handle), &record, chars.get());
            SinopecToJava(env, card, &record);
            return Bool(result);
        },
        pin);
}

// Neither the card object nor the string is touched.
KC_JNI(jboolean, GetPetroChinaCardInfo)(JNIEnv*, jobject, jlong, jobject, jstring) {
    return AlwaysFalse();
}

// --- Type B, FeliCa, NFC buffer, NTAG --------------------------------------------------------

KC_JNI(jboolean, RequestB)(JNIEnv* env, jobject, jlong handle, jint mode, jobject param) {
    // Type B request: same record round trip as the type A Request.
    return CardCall(env, param, [&](KorviCardParam* p) {
        return KorviCardRequestB(HandleArg(handle), mode, p);
    });
}

KC_JNI(jboolean, SelectB)(JNIEnv* env, jobject, jlong handle, jobject param) {
    return CardCall(env, param,
                    [&](KorviCardParam* p) { return KorviCardSelectB(HandleArg(handle), p); });
}

KC_JNI(jboolean, HaltB)(JNIEnv*, jobject, jlong handle) {
    // No record: the result alone comes back.
    return Bool(KorviCardHaltB(HandleArg(handle)));
}

KC_JNI(jboolean, FelicaPolling)(JNIEnv* env, jobject, jlong handle, jint request, jobject param) {
    // The polling request value is passed unchanged; the card data returns through the record.
    return CardCall(env, param, [&](KorviCardParam* p) {
        return KorviCardFelicaPolling(HandleArg(handle), request, p);
    });
}

KC_JNI(jstring, ReadNfcBuffer)(JNIEnv* env, jobject, jlong handle) {
    // The buffer text comes back only on a result of 1, otherwise as "".
    return TextOut(env,
                   [&](char* b, int n) { return KorviCardReadNfcBuffer(HandleArg(handle), b, n); });
}

KC_JNI(jboolean, WriteNfcBuffer)(JNIEnv* env, jobject, jlong handle, jstring text) {
    return WithTexts(
        env, JNI_FALSE,
        [&](const JavaText& chars) {
            // Sends the converted text with its length, like WriteText.
            return Bool(KorviCardWriteNfcBuffer(HandleArg(handle), chars.get(), chars.length()));
        },
        text);
}

KC_JNI(jboolean, NtagGetVersion)(JNIEnv* env, jobject, jlong handle, jbyteArray version) {
    // The version bytes come back in the caller's array, which must hold at least 8 bytes; a
    // longer array is passed whole.
    return InPlace(env, version, 8, [&](std::uint8_t* data, int length) {
        return KorviCardNtagGetVersion(HandleArg(handle), data, length);
    });
}

KC_JNI(jboolean, NtagPwdAuth)(JNIEnv* env, jobject, jlong handle, jbyteArray password) {
    // The password array must hold at least 4 bytes; after the call the copy is written back into
    // it, whatever the export left there.
    return InPlace(env, password, 4, [&](std::uint8_t* data, int length) {
        return KorviCardNtagPwdAuth(HandleArg(handle), data, length);
    });
}

// --- SAM slots --------------------------------------------------------------------------------

KC_JNI(jboolean, SetSamSlotIndex)(JNIEnv*, jobject, jlong handle, jint slot) {
    // The slot index is passed unchecked; the export decides what counts as valid.
    return Bool(KorviCardSetSamSlotIndex(HandleArg(handle), slot));
}

KC_JNI(jboolean, SetSamPowerOnOff)(JNIEnv*, jobject, jlong handle, jint on) {
    return Bool(KorviCardSetSamPowerOnOff(HandleArg(handle), on));
}

KC_JNI(jboolean, SetSamVSel0)(JNIEnv*, jobject, jlong handle, jint slot, jint level) {
    // VSel0 and VSel1 take a slot and a level each and differ only in the export they reach.
    return Bool(KorviCardSetSamVSel0(HandleArg(handle), slot, level));
}

KC_JNI(jboolean, SetSamVSel1)(JNIEnv*, jobject, jlong handle, jint slot, jint level) {
    return Bool(KorviCardSetSamVSel1(HandleArg(handle), slot, level));
}

KC_JNI(jboolean, ResetSam)(JNIEnv* env, jobject, jlong handle, jobject param) {
    // The reset answer of the SAM comes back in the record.
    return CardCall(env, param,
                    [&](KorviCardParam* p) { return KorviCardResetSam(HandleArg(handle), p); });
}

KC_JNI(jboolean, SendSamAPDU)(JNIEnv* env, jobject, jlong handle, jobject param) {
    // The APDU goes out from the record and its answer returns in the same record.
    return CardCall(env, param,
                    [&](KorviCardParam* p) { return KorviCardSendSamAPDU(HandleArg(handle), p); });
}

// --- Identity card ----------------------------------------------------------------------------

KC_JNI(jboolean, GetTwoIdInfo)(JNIEnv* env, jobject, jlong handle, jobject param) {
    // The identity record round trip of TwoIdCall, with no text arguments.
    return TwoIdCall(
        env, param, [&](TwoIdInfoParam* p) { return KorviCardGetTwoIdInfo(HandleArg(handle), p); });
}

KC_JNI(jboolean, GetTwoIdInfoByServer)
(JNIEnv* env, jobject, jlong handle, jstring host, jobject param) {
    // The handle is narrowed once so both exports in the body see the same value.
    const int h = HandleArg(handle);
    return WithTexts(
        env, JNI_FALSE,
        [&](const JavaText& chars) {
            // Given null before the read, as in every server read that goes through
            // ServerReadCall.
            KorviCardSetIdDeviceExtendReadWrite(h, nullptr);
            // TwoIdCall runs only after the host text is accepted, so a refused host leaves the
            // Java record untouched.
            return TwoIdCall(env, param, [&](TwoIdInfoParam* p) {
                return KorviCardGetTwoIdInfoByServer(h, chars.get(), p);
            });
        },
        host);
}

namespace {

using ServerRead = int(KORVICARD_CALL*)(int, const char*, int, TwoIdInfoParam*, int);

// A port or time-out outside the int range fails before anything is touched.
jboolean ServerReadCall(JNIEnv* env, ServerRead read, jlong handle, jstring host, jlong port,
                        jobject param, jlong timeoutSeconds) {
    // Port and time-out are checked before any string is converted; a port of 8080 passes, a jlong
    // of 2^40 does not fit an int and gives false.
    const std::optional<int> portArg = IntArg(port);
    const std::optional<int> timeoutArg = IntArg(timeoutSeconds);
    if (!portArg || !timeoutArg) return JNI_FALSE;
    const int h = HandleArg(handle);
    return WithTexts(
        env, JNI_FALSE,
        [&](const JavaText& chars) {
            KorviCardSetIdDeviceExtendReadWrite(h, nullptr);
            return TwoIdCall(env, param, [&](TwoIdInfoParam* p) {
                // The time-out goes last, after the record, in the order the ServerRead type
                // fixes.
                return read(h, chars.get(), *portArg, p, *timeoutArg);
            });
        },
        host);
}

}  // namespace

KC_JNI(jboolean, GetTwoIdInfoByServerEx)
(JNIEnv* env, jobject, jlong handle, jstring host, jlong port, jobject param,
 jlong timeoutSeconds) {
    // The Ex, wireless and PSAM variants below differ only in the export handed to ServerReadCall.
    return ServerReadCall(env, KorviCardGetTwoIdInfoByServerEx, handle, host, port, param,
                          timeoutSeconds);
}

KC_JNI(jboolean, GetTwoIdInfoByWireless)
(JNIEnv* env, jobject, jlong handle, jstring host, jlong port, jobject param,
 jlong timeoutSeconds) {
    return ServerReadCall(env, KorviCardGetTwoIdInfoByWireless, handle, host, port, param,
                          timeoutSeconds);
}

KC_JNI(jboolean, GetTwoIdInfoByWirelessEx)
(JNIEnv* env, jobject, jlong handle, jstring host, jlong port, jobject param,
 jlong timeoutSeconds) {
    return ServerReadCall(env, KorviCardGetTwoIdInfoByWirelessEx, handle, host, port, param,
                          timeoutSeconds);
}

KC_JNI(jboolean, GetTwoIdInfoByPsamServer)
(JNIEnv* env, jobject, jlong handle, jstring host, jlong port, jobject param, jlong timeoutSeconds,
 jlong) {
    // The trailing jlong is accepted and not passed on; the same holds for the PSAM Ex variant.
    return ServerReadCall(env, KorviCardGetTwoIdInfoByPsamServer, handle, host, port, param,
                          timeoutSeconds);
}

KC_JNI(jboolean, GetTwoIdInfoByPsamServerEx)
(JNIEnv* env, jobject, jlong handle, jstring host, jlong port, jobject param, jlong timeoutSeconds,
 jlong) {
    return ServerReadCall(env, KorviCardGetTwoIdInfoByPsamServerEx, handle, host, port, param,
                          timeoutSeconds);
}

KC_JNI(jboolean, GetTwoIdInfoByMcuServer)
(JNIEnv* env, jobject, jobject context, jint, jlong handle, jstring dispatchHost,
 jint dispatchValue, jstring account, jobject param, jlong firstRequest, jlong secondRequest,
 jint timeoutSeconds, jboolean) {
    // host and text are the converted dispatch host and account, in the order WithTexts gets them.
    auto read = [&](const JavaText& host, const JavaText& text) -> jboolean {
        // The handle is looked up like every other entry point's: 0, -1, a closed handle or
        // one outside the 32-bit range reaches no session.
        const int h = HandleArg(handle);
        // Both request values must fit 32 unsigned bits; a negative jlong or one above 4294967295
        // gives false.
        const std::optional<std::uint32_t> first = Uint32Arg(firstRequest);
        const std::optional<std::uint32_t> second = Uint32Arg(secondRequest);
        // The session is looked up before any Java object is read, so an unknown handle returns
        // false with the record untouched.
        if (!Readers().Find(h) || !first || !second) return JNI_FALSE;
        std::uint8_t phone[ReaderSession::kPhoneIdentitySize] = {};
        TwoIdInfoParam record{};
        // The phone identity is read only from a context (Android); without one, or when it
        // cannot be read, the dispatch request goes on with a blank identity.
        ReadPhoneIdentity(env, context, phone);
        // The record is read from Java only after the handle and the request values passed their
        // checks.
        TwoIdInfoFromJava(env, param, &record);
        KorviCardSetIdDeviceExtendReadWrite(h, nullptr);
        std::uint8_t enabled = 0;
        std::uint8_t flag = 0;
        // Flags set earlier by SetIdPhotoAddress; with enabled still 0 no photo address is
        // registered for this read.
        GetPhotoFlags(&enabled, &flag);
        if (enabled != 0) {
            std::uint8_t* photo = PhotoBuffer();
            // A null buffer skips the registration even when photos are enabled.
            if (photo != nullptr) KorviCardSetIdPhotoAddress(h, photo, kPhotoBmpSize, flag != 0);
        }
        // The phone identity is stored in the session before the export runs, so the dispatch
        // request can use it.
        WithReaderVoid(h, [&](ReaderSession& s) { s.SetPhoneIdentity(phone); });
        // The Java int is reinterpreted as unsigned and passed by address: -1 reaches the export
        // as 4294967295.
        const std::uint32_t value = static_cast<std::uint32_t>(dispatchValue);
        const int result = KorviCardGetTwoIdInfoByMcuServer(
            h, host.get(), &value, text.get(), &record, *first, *second, timeoutSeconds);
        // The record is copied back whatever the result.
        TwoIdInfoToJava(env, param, &record);
        return Bool(result);
    };
    // Two strings, so read takes two JavaText parameters: the dispatch host first, then the
    // account.
    return WithTexts(env, JNI_FALSE, read, dispatchHost, account);
}

KC_JNI(jboolean, GetTwoIdInfoByMcuServerEx)
(JNIEnv*, jobject, jobject, jint, jlong, jstring, jint, jstring, jobject, jlong, jlong, jint,
 jboolean) {
    // Every argument is ignored; the Java side always sees false.
    return AlwaysFalse();
}

KC_JNI(jboolean, SetIdPhotoAddress__JZ)(JNIEnv*, jobject, jlong, jboolean flag) {
    // Only the shared photo flags change: enabled becomes 1 and flag is kept; the handle is
    // ignored and the call never fails.
    SetPhotoFlags(1, flag);
    return JNI_TRUE;
}

KC_JNI(jboolean, SetIdPhotoAddress__J_3BZ)
(JNIEnv* env, jobject, jlong, jbyteArray buffer, jboolean flag) {
    // Only the array's length is checked; the photo itself is written to the shared buffer that
    // GetIdPhotoBmpBuffer later copies out.
    if (ArrayLength(env, buffer) < kPhotoBmpSize) return JNI_FALSE;
    SetPhotoFlags(1, flag);
    return JNI_TRUE;
}

KC_JNI(jboolean, GetIdPhotoBmpBuffer)(JNIEnv* env, jobject, jlong, jbyteArray buffer) {
    return Safe<jboolean>(JNI_FALSE, [&]() -> jboolean {
        // An array shorter than one bitmap gives false before anything is taken.
        if (ArrayLength(env, buffer) < kPhotoBmpSize) return JNI_FALSE;
        std::vector<std::uint8_t> bitmap(kPhotoBmpSize);
        // True even when TakePhotoBuffer yields nothing; the caller's array then keeps its old
        // bytes.
        if (TakePhotoBuffer(bitmap.data())) CopyToJava(env, buffer, bitmap.data(), bitmap.size());
        return JNI_TRUE;
    });
}

KC_JNI(jboolean, WlDecodeByServer)
(JNIEnv* env, jobject, jlong handle, jstring host, jobject param) {
    return WithTexts(
        env, JNI_FALSE,
        [&](const JavaText& chars) {
            // The host text is accepted first, so a refused host never reads the Java record.
            return TwoIdCall(env, param, [&](TwoIdInfoParam* p) {
                return KorviCardWlDecodeByServer(HandleArg(handle), chars.get(), p);
            });
        },
        host);
}

KC_JNI(jstring, GetSamvManagerMessageByServer)
(JNIEnv* env, jobject, jlong handle, jstring host, jlong port) {
    return TextOut(env, [&](char* b, int n) {
        // Checked inside the TextOut body, so an out-of-range port returns 0 and yields "" rather
        // than null.
        const std::optional<int> portArg = IntArg(port);
        if (!portArg) return 0;
        return WithTexts(
            env, 0,
            [&](const JavaText& chars) {
                // b and n are TextOut's buffer and its 255-byte capacity.
                return KorviCardGetSamvManagerMessageByServer(HandleArg(handle), chars.get(),
                                                              *portArg, b, n);
            },
            host);
    });
}

namespace {

using ServerBytes = int(KORVICARD_CALL*)(int, const char*, int, unsigned char*, int);

// Same shape as GetSamvManagerMessageByServer, but the export returns a byte count, so a bad port
// or a refused host yields an empty array.
jbyteArray ServerBytesCall(JNIEnv* env, ServerBytes query, jlong handle, jstring host, jlong port) {
    return ServerBytesOut(env, [&](std::uint8_t* b, int n) {
        const std::optional<int> portArg = IntArg(port);
        if (!portArg) return 0;
        return WithTexts(
            env, 0,
            [&](const JavaText& chars) {
                return query(HandleArg(handle), chars.get(), *portArg, b, n);
            },
            host);
    });
}

}  // namespace

KC_JNI(jbyteArray, GetTwoIdServerMacAddress)
(JNIEnv* env, jobject, jlong handle, jstring host, jlong port) {
    return ServerBytesCall(env, KorviCardGetTwoIdServerMacAddress, handle, host, port);
}

KC_JNI(jbyteArray, GetTwoIdServerMcuSerialNo)
(JNIEnv* env, jobject, jlong handle, jstring host, jlong port) {
    return ServerBytesCall(env, KorviCardGetTwoIdServerMcuSerialNo, handle, host, port);
}

KC_JNI(jint, PowerOnOffOtherDevice)
(JNIEnv* env, jobject, jlong handle, jstring host, jlong port, jlong value, jstring block) {
    // Every failure path, bad numbers or refused strings, returns this same -1.
    constexpr jint kFailure = -1;
    const std::optional<int> portArg = IntArg(port);
    const std::optional<int> valueArg = IntArg(value);
    if (!portArg || !valueArg) return kFailure;
    return WithTexts(
        env, kFailure,
        [&](const JavaText& chars, const JavaText& blockChars) {
            // A fixed 16-byte block, zero-filled, so a shorter or null block text leaves trailing
            // zeros.
            std::uint8_t data[16] = {};
            if (blockChars.get() != nullptr) {
                // At most 16 bytes are copied, as many as WholeCharacters gives for that limit.
                std::memcpy(data, blockChars.get(), blockChars.WholeCharacters(sizeof data));
            }
            // The export's own result is returned unchanged.
            return KorviCardPowerOnOffOtherDevice(HandleArg(handle), chars.get(), *portArg,
                                                  *valueArg, data);
        },
        host, block);
}

KC_JNI(jstring, GetTwoGenerationIDCardNo)(JNIEnv* env, jobject, jlong handle) {
    // The card number text is kept only on a result of 1.
    return TextOut(env, [&](char* b, int n) {
        return KorviCardGetTwoGenerationIDCardNo(HandleArg(handle), b, n);
    });
}

KC_JNI(jstring, GetTwoGenerationIDDnNo)(JNIEnv* env, jobject, jlong handle) {
    // Same shape as the card number read, using the other export.
    return TextOut(env, [&](char* b, int n) {
        return KorviCardGetTwoGenerationIDDnNo(HandleArg(handle), b, n);
    });
}

KC_JNI(jint, GetSamvPowerStatus)(JNIEnv*, jobject, jlong handle) {
    int status = 0;
    // -1 stands for failure; on success the status the export wrote is returned as is.
    return KorviCardGetSamvPowerStatus(HandleArg(handle), &status) == 1 ? status : -1;
}

KC_JNI(jboolean, SetSamvPowerStatus)(JNIEnv*, jobject, jlong handle, jint status) {
    // The status is passed unchanged; only the result is reported.
    return Bool(KorviCardSetSamvPowerStatus(HandleArg(handle), status));
}

// --- Device controls --------------------------------------------------------------------------

KC_JNI(jstring, GetDeviceNo)(JNIEnv* env, jobject, jlong handle) {
    // The device number text is kept only on a result of 1.
    return TextOut(env,
                   [&](char* b, int n) { return KorviCardGetDeviceNo(HandleArg(handle), b, n); });
}

KC_JNI(jstring, GetDeviceMacAddress)(JNIEnv* env, jobject, jlong handle) {
    return TextOut(env, [&](char* b, int n) {
        // Eight bytes are offered to the export, and the first six are formatted.
        std::uint8_t mac[8] = {};
        const int result = KorviCardGetDeviceMacAddress(HandleArg(handle), mac, sizeof mac);
        if (result == 1) {
            // n + 1 is the whole 256-byte buffer; twelve hex characters are written when the
            // export returns 1.
            std::snprintf(b, static_cast<std::size_t>(n) + 1, "%2X%2X%2X%2X%2X%2X", mac[0], mac[1],
                          mac[2], mac[3], mac[4], mac[5]);
        }
        // The export's result is returned so TextOut keeps the formatted text only on 1.
        return result;
    });
}

KC_JNI(jstring, GetMcuSerailNo)(JNIEnv* env, jobject, jlong handle) {
    // The Java method name is used as it stands; the serial number text is kept on a result of 1.
    return TextOut(
        env, [&](char* b, int n) { return KorviCardGetMcuSerailNo(HandleArg(handle), b, n); });
}

KC_JNI(jboolean, SetRfOnOff)(JNIEnv*, jobject, jlong handle, jint on) {
    return Bool(KorviCardSetRfOnOff(HandleArg(handle), on));
}

KC_JNI(jboolean, SetLedStatus)(JNIEnv*, jobject, jlong handle, jint state) {
    return Bool(KorviCardSetLedStatus(HandleArg(handle), state));
}

KC_JNI(jboolean, ResetRfIc)(JNIEnv*, jobject, jlong handle) {
    return Bool(KorviCardResetRfIc(HandleArg(handle)));
}

KC_JNI(jboolean, GetMcuConfig)(JNIEnv* env, jobject, jlong handle, jbyteArray config) {
    // The configuration bytes land in the caller's array, which must hold at least 4.
    return InPlace(env, config, 4, [&](std::uint8_t* data, int length) {
        return KorviCardGetMcuConfig(HandleArg(handle), data, length);
    });
}

KC_JNI(jboolean, GetIspOption)(JNIEnv* env, jobject, jlong handle, jbyteArray option) {
    return InPlace(env, option, 4, [&](std::uint8_t* data, int length) {
        return KorviCardGetIspOption(HandleArg(handle), data, length);
    });
}

KC_JNI(jboolean, SetIspOption)(JNIEnv* env, jobject, jlong handle, jbyteArray option) {
    // The option bytes go in from the caller's array and whatever the export leaves is written
    // back.
    return InPlace(env, option, 4, [&](std::uint8_t* data, int length) {
        return KorviCardSetIspOption(HandleArg(handle), data, length);
    });
}

KC_JNI(jint, ReadWriteRfRegister)(JNIEnv*, jobject, jlong handle, jint mode, jint reg, jint value) {
    // Register access in either direction; the export's int goes back unchanged.
    return KorviCardReadWriteRfRegister(HandleArg(handle), mode, reg, value);
}

KC_JNI(jboolean, SetRelayStatus)
(JNIEnv* env, jobject, jlong handle, jint relay, jint status, jstring password) {
    return WithTexts(
        env, JNI_FALSE,
        [&](const JavaText& chars) {
            // The password text is passed without a length, so the export relies on its
            // terminator.
            return Bool(KorviCardSetRelayStatus(HandleArg(handle), relay, status, chars.get()));
        },
        password);
}

KC_JNI(jboolean, GetRelayStatus)
(JNIEnv* env, jobject, jlong handle, jint relay, jbyteArray status) {
    std::uint8_t value = 0;
    // The one status byte is copied into the first element of the Java array only on success.
    const int result = KorviCardGetRelayStatus(HandleArg(handle), relay, &value);
    if (result == 1) CopyToJava(env, status, &value, 1);
    return Bool(result);
}

KC_JNI(jboolean, SetRelayInitStatus)
(JNIEnv* env, jobject, jlong handle, jbyteArray states, jbyteArray password, jint seconds) {
    constexpr jsize kBlock = 16;
    // A null array passes this check; a non-null one must hold 16 bytes, and a 10-byte array gives
    // false.
    if ((states != nullptr && ArrayLength(env, states) < kBlock) ||
        (password != nullptr && ArrayLength(env, password) < kBlock)) {
        return JNI_FALSE;
    }
    std::uint8_t first[kBlock] = {};
    std::uint8_t second[kBlock] = {};
    // Only the first 16 bytes of each array are read.
    CopyFromJava(env, states, first, kBlock);
    CopyFromJava(env, password, second, kBlock);
    // The seconds value is reinterpreted as unsigned: -1 reaches the export as 4294967295.
    return Bool(KorviCardSetRelayInitStatus(HandleArg(handle), first, second,
                                            static_cast<unsigned>(seconds)));
}

KC_JNI(jboolean, GetRelayInitStatus)
(JNIEnv* env, jobject, jlong handle, jbyteArray states, jbyteArray password, jintArray seconds) {
    std::uint8_t first[16] = {};
    std::uint8_t second[16] = {};
    unsigned value = 0;
    // The export fills two 16-byte blocks and one unsigned count.
    const int result = KorviCardGetRelayInitStatus(HandleArg(handle), first, second, &value);
    // As the C call does, a failure leaves the caller's arrays as they were.
    if (result == 1) {
        CopyToJava(env, states, first, sizeof first);
        CopyToJava(env, password, second, sizeof second);
        // The int array must have at least one element, so the single write at index 0 stays
        // inside it.
        if (ArrayLength(env, seconds) > 0) {
            const jint v = static_cast<jint>(value);
            env->SetIntArrayRegion(seconds, 0, 1, &v);
            ClearPending(env);
        }
    }
    return Bool(result);
}

KC_JNI(jfloat, GetChargeVoltage)(JNIEnv*, jobject, jlong handle) {
    float voltage = 0;
    // 0.0 stands for failure, alike to a measured 0.
    return KorviCardGetChargeVoltage(HandleArg(handle), &voltage) == 1 ? voltage : 0.0f;
}

KC_JNI(jint, GetChargeStatus)(JNIEnv*, jobject, jlong handle) {
    std::uint8_t status = 0;
    const int result = KorviCardGetChargeStatus(HandleArg(handle), &status);
    // On success the status byte (0 to 255) is returned; on failure the export's own result code
    // is returned instead.
    return result == 1 ? status : result;
}

KC_JNI(jboolean, SetChargeCurrent)(JNIEnv*, jobject, jlong handle, jint current) {
    return Bool(KorviCardSetChargeCurrent(HandleArg(handle), current));
}

KC_JNI(jint, GetChargeCurrent)(JNIEnv*, jobject, jlong handle) {
    int current = 0;
    // 0 is returned on failure.
    return KorviCardGetChargeCurrent(HandleArg(handle), &current) == 1 ? current : 0;
}

KC_JNI(jint, GetUsbCharge)(JNIEnv*, jobject, jlong handle) {
    int value = 0;
    // 0 is returned on failure, as for the charge current.
    return KorviCardGetUsbCharge(HandleArg(handle), &value) == 1 ? value : 0;
}

KC_JNI(jboolean, ResetMcu)(JNIEnv*, jobject, jlong handle) {
    return Bool(KorviCardResetMcu(HandleArg(handle)));
}

KC_JNI(jstring, GetFirewareBuildTime)(JNIEnv* env, jobject, jlong handle) {
    // The Java method name is used as it stands; the build time text is kept on a result of 1.
    return TextOut(env, [&](char* b, int n) {
        return KorviCardGetFirewareBuildTime(HandleArg(handle), b, n);
    });
}

KC_JNI(jstring, GetLibBuildTime)(JNIEnv* env, jobject, jlong handle) {
    return TextOut(
        env, [&](char* b, int n) { return KorviCardGetLibBuildTime(HandleArg(handle), b, n); });
}

KC_JNI(jboolean, SetAppConfig)(JNIEnv* env, jobject, jlong handle, jobject config) {
    KorviCardAppConfig record{};
    // Read from Java and never written back.
    AppConfigFromJava(env, config, &record);
    return Bool(KorviCardSetAppConfig(HandleArg(handle), &record));
}

KC_JNI(jboolean, GetAppConfig)(JNIEnv* env, jobject, jlong handle, jobject config) {
    KorviCardAppConfig record{};
    // The Java values are read first, so any field the export does not set keeps the caller's
    // value when the record is copied back.
    AppConfigFromJava(env, config, &record);
    const int result = KorviCardGetAppConfig(HandleArg(handle), &record);
    // Copied back whatever the result.
    AppConfigToJava(env, config, &record);
    return Bool(result);
}

// --- Utilities without a reader ---------------------------------------------------------------

KC_JNI(jint, GetIdRandom)(JNIEnv* env, jobject, jbyteArray buffer) {
    return Safe<jint>(0, [&]() -> jint {
        const jsize length = ArrayLength(env, buffer);
        // Below 8 bytes the export is not called and the length itself is returned.
        if (length < 8) return length;
        std::vector<std::uint8_t> data(static_cast<std::size_t>(length));
        CopyFromJava(env, buffer, data.data(), data.size());
        // The whole array is passed, with its Java length as the size.
        const int result = KorviCardGetIdRandom(reinterpret_cast<char*>(data.data()), length);
        // The bytes the export wrote are copied back into the same array.
        CopyToJava(env, buffer, data.data(), data.size());
        return result;
    });
}

KC_JNI(jint, SaveLog)(JNIEnv* env, jobject, jstring fileName, jstring line) {
    constexpr jint kFailure = -1;
    return WithTexts(
        env, kFailure,
        [](const JavaText& file, const JavaText& text) {
            return KorviCardSaveLog(file.get(), text.get());
        },
        fileName, line);
}

KC_JNI(jint, GetUsbDeviceCount)(JNIEnv*, jobject, jint vid, jint pid) {
    // Needs no handle, so it works before any device is opened.
    return KorviCardGetUsbDeviceCount(vid, pid);
}

namespace {

using HexCipher = int(KORVICARD_CALL*)(const char*, const char*, char*, unsigned, int);

// CalcDes and Calc3Des: mode 1 decrypts when the Java flag is true, else 0 encrypts.
jstring CipherText(JNIEnv* env, HexCipher cipher, jstring dataHex, jstring keyHex,
                   jboolean decrypt) {
    // A refused string gives 0, which TextOut turns into "".
    return TextOut(env, [&](char* b, int n) {
        return WithTexts(
            env, 0,
            [&](const JavaText& data, const JavaText& key) {
                // The capacity is passed as unsigned 255; the result must be 1 for the text to be
                // kept.
                return cipher(data.get(), key.get(), b, static_cast<unsigned>(n), decrypt ? 1 : 0);
            },
            dataHex, keyHex);
    });
}

}  // namespace

KC_JNI(jstring, CalcDes)(JNIEnv* env, jobject, jstring dataHex, jstring keyHex, jboolean decrypt) {
    // DES and triple DES differ only in the export passed to CipherText.
    return CipherText(env, KorviCardDes, dataHex, keyHex, decrypt);
}

KC_JNI(jstring, Calc3Des)(JNIEnv* env, jobject, jstring dataHex, jstring keyHex, jboolean decrypt) {
    return CipherText(env, KorviCard3Des, dataHex, keyHex, decrypt);
}

KC_JNI(jstring, CalcMac)
(JNIEnv* env, jobject, jstring initialValueHex, jstring dataHex, jstring keyHex) {
    // Three strings, so the body takes three JavaText parameters: initial value, data and key.
    return TextOut(env, [&](char* b, int n) {
        return WithTexts(
            env, 0,
            [&](const JavaText& iv, const JavaText& data, const JavaText& key) {
                // The MAC text is kept only when the export returns 1.
                return KorviCardMac(iv.get(), data.get(), key.get(), b, static_cast<unsigned>(n));
            },
            initialValueHex, dataHex, keyHex);
    });
}
