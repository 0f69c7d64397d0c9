// The binding's routines inside a Java VM created here, with -Xcheck:jni; any JVM output
// with "WARNING" fails the test. ReadPhoneIdentity with the stand-in Android
// classes and StubPhone: each slot of the 128-byte text is checked byte for byte. The Java
// transport callback from the VM's own thread and from a native thread that the
// VM does not know, which it attaches for the call and detaches after.
// usage: jni_embedded_vm_test CLASSPATH

#include <jni.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "jni/jni_binding.h"
#include "jni/jni_records.h"

namespace {

// Everything the VM prints through the vfprintf hook builds up here; after the VM is destroyed it
// is searched for "WARNING", which is how -Xcheck:jni reports misuse.
std::string jvmOutput;
int failures = 0;

// The VM calls this in place of vfprintf. Each message is formatted into a 2048-byte buffer, so
// vsnprintf cuts a longer one short in the capture, and it is still echoed to the VM's own stream.
jint JNICALL CaptureOutput(FILE* stream, const char* format, va_list args) {
    char line[2048];
    const int n = std::vsnprintf(line, sizeof line, format, args);
    jvmOutput += line;
    std::fputs(line, stream);
    return n;
}

// A failed check is counted and printed but does not stop the run, so every later check still runs
// and main's exit status reflects the total.
void Check(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAILED %s\n", what);
        ++failures;
    }
}

// Sets a static String field of the TelephonyManager class; a null value stores a Java null. The
// local reference is deleted because main never returns to Java, so local references would
// otherwise pile up.
void SetManagerText(JNIEnv* env, jclass manager, const char* field, const char* value) {
    jfieldID id = env->GetStaticFieldID(manager, field, "Ljava/lang/String;");
    jstring text = value == nullptr ? nullptr : env->NewStringUTF(value);
    env->SetStaticObjectField(manager, id, text);
    if (text != nullptr) env->DeleteLocalRef(text);
}

// A Java string from UTF-16 units, which may hold U+0000 and lone surrogates.
void SetManagerUnits(JNIEnv* env, jclass manager, const char* field, const std::u16string& units) {
    // NewString takes UTF-16 units as they are, unlike NewStringUTF with its modified UTF-8, so an
    // embedded U+0000 or a lone surrogate reaches Java unchanged.
    jfieldID id = env->GetStaticFieldID(manager, field, "Ljava/lang/String;");
    jstring text = env->NewString(reinterpret_cast<const jchar*>(units.data()),
                                  static_cast<jsize>(units.size()));
    env->SetStaticObjectField(manager, id, text);
    env->DeleteLocalRef(text);
}

// The identity block is read as 32-byte slots, with slot n at byte n*32. The expected slot is the
// text padded with zeros, or its first 32 bytes: "460001234567890" must be followed by 17 zero
// bytes.
bool SlotIs(const std::uint8_t* block, int slot, const std::string& text) {
    std::uint8_t expected[32] = {};
    std::memcpy(expected, text.data(), text.size() < 32 ? text.size() : 32);
    return std::memcmp(block + slot * 32, expected, 32) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CLASSPATH\n", argv[0]);
        return 2;
    }
    std::string classPath = std::string("-Djava.class.path=") + argv[1];
    JavaVMOption options[3] = {};
    options[0].optionString = const_cast<char*>(classPath.c_str());
    options[1].optionString = const_cast<char*>("-Xcheck:jni");
    // The "vfprintf" option with a function pointer in extraInfo is the invocation-API hook for
    // redirecting the VM's messages.
    options[2].optionString = const_cast<char*>("vfprintf");
    options[2].extraInfo = reinterpret_cast<void*>(&CaptureOutput);
    JavaVMInitArgs vmArgs{};
    vmArgs.version = JNI_VERSION_1_8;
    vmArgs.nOptions = 3;
    vmArgs.options = options;
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    // Without a VM there is nothing to check, so the run ends with status 1 and no report.
    if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &vmArgs) != JNI_OK) {
        std::printf("no Java VM\n");
        return 1;
    }

    jclass manager = env->FindClass("android/telephony/TelephonyManager");
    jclass phoneClass = env->FindClass("korvicard/test/StubPhone");
    Check(manager != nullptr && phoneClass != nullptr, "the stand-in classes are found");
    if (manager == nullptr || phoneClass == nullptr) return 1;
    jobject phone = env->NewObject(phoneClass, env->GetMethodID(phoneClass, "<init>", "()V"));

    {
        // 1000 characters is far past the 32-byte slot, so the slot must hold exactly 32 '8' bytes
        // with no room for a terminator.
        const std::string longId(1000, '8');
        SetManagerText(env, manager, "deviceId", longId.c_str());
        SetManagerText(env, manager, "subscriberId", "460001234567890");
        SetManagerText(env, manager, "line1Number", "+8613900000000");
        // 128 bytes for four slots plus 32 more that must stay zero to show nothing is written
        // past the end. Slot 3, at bytes 96 to 127, is pre-filled with 0xEE to detect whether it
        // is touched.
        std::uint8_t block[160];
        std::memset(block, 0, sizeof block);
        std::memset(block + 96, 0xEE, 32);
        Check(korvicard_jni::ReadPhoneIdentity(env, phone, block), "identity read");
        Check(SlotIs(block, 0, longId), "a 1000-character device id cut to its 32-byte slot");
        Check(SlotIs(block, 1, "460001234567890"), "subscriber id, zero-terminated");
        Check(SlotIs(block, 2, "+8613900000000"), "line-1 number");
        std::uint8_t untouched[32];
        std::memset(untouched, 0xEE, sizeof untouched);
        Check(std::memcmp(block + 96, untouched, 32) == 0,
              "the missing getSimSerialNumber leaves its slot as it was");
        Check(std::memcmp(block + 128, std::string(32, '\0').data(), 32) == 0,
              "nothing beyond the 128 bytes");
        Check(!env->ExceptionCheck(), "no exception pending");
    }

    {
        // UTF-8 of U+1F600 and "id"; eleven U+7530, cut to the ten whole ones of 30 bytes;
        // a text with U+0000 leaves its slot as a missing one does.
        SetManagerUnits(env, manager, "deviceId", u"\U0001F600id");
        // Each U+7530 is 3 UTF-8 bytes, so eleven need 33 bytes. Only ten whole ones (30 bytes)
        // fit, and the last 2 bytes stay zero.
        SetManagerUnits(env, manager, "subscriberId", std::u16string(11, u'\u7530'));
        const char16_t withNul[] = {u'+', u'8', u'6', u'\0', u'1'};
        SetManagerUnits(env, manager, "line1Number", std::u16string(withNul, 5));
        std::uint8_t block[160];
        std::memset(block, 0, sizeof block);
        // Slot 2, at bytes 64 to 95, is pre-filled so the check can tell that the text holding
        // U+0000 wrote nothing there.
        std::memset(block + 64, 0xEE, 32);
        Check(korvicard_jni::ReadPhoneIdentity(env, phone, block), "identity read");
        Check(SlotIs(block, 0, "\xF0\x9F\x98\x80id"), "an emoji as its four UTF-8 bytes");
        std::string tian;
        for (int i = 0; i < 10; ++i) tian += "\xE7\x94\xB0";
        Check(SlotIs(block, 1, tian), "a slot cut at a character's start");
        Check(std::memcmp(block + 64, std::string(32, '\xEE').data(), 32) == 0,
              "a text with U+0000 leaves its slot as it was");
        Check(!env->ExceptionCheck(), "no exception pending");
    }

    {
        SetManagerText(env, manager, "deviceId", nullptr);
        // With line1Throws set, the line-1 lookup throws. The read must still report success,
        // leave slot 2 zero and leave no exception pending.
        jfieldID throws = env->GetStaticFieldID(manager, "line1Throws", "Z");
        env->SetStaticBooleanField(manager, throws, JNI_TRUE);
        // Zero-filled so that an untouched slot compares equal to the empty text.
        std::uint8_t block[160] = {};
        Check(korvicard_jni::ReadPhoneIdentity(env, phone, block), "identity read");
        Check(SlotIs(block, 0, ""), "a null device id leaves its slot");
        Check(SlotIs(block, 2, ""), "a method that throws leaves its slot");
        Check(!env->ExceptionCheck(), "the exception was cleared");
    }

    {
        std::uint8_t block[160] = {};
        Check(!korvicard_jni::ReadPhoneIdentity(env, nullptr, block), "no context");
        Check(!korvicard_jni::ReadPhoneIdentity(nullptr, phone, block), "no environment");
        // A java.lang.String is not the context the binding expects; the read must fail and not
        // leave an exception behind.
        jstring notContext = env->NewStringUTF("not a context");
        Check(!korvicard_jni::ReadPhoneIdentity(env, notContext, block), "not a context");
        Check(!env->ExceptionCheck(), "no exception pending");
    }

    {
        // Before any driver object is stored, the callback fails a piece with 0.
        Check(korvicard_jni::JavaTransportCallback(1, 0, nullptr, 256) == 0, "no object stored");
        jclass recorder = env->FindClass("korvicard/test/PieceRecorder");
        jobject object = env->NewObject(recorder, env->GetMethodID(recorder, "<init>", "()V"));
        Check(korvicard_jni::StoreDriverObject(env, object), "object stored");
        Check(korvicard_jni::StoreDriverObject(env, object), "stored again, the first released");
        jfieldID calls = env->GetStaticFieldID(recorder, "calls", "I");
        jfieldID handle = env->GetStaticFieldID(recorder, "lastHandle", "J");
        jfieldID fail = env->GetStaticFieldID(recorder, "fail", "Z");

        // Only the first byte is 0x42; the other 255 are zero.
        unsigned char piece[256] = {0x42};
        // Direction 0 sends the piece to Java; 1 means the piece was taken. The handle 77 must
        // arrive as a Java long.
        Check(korvicard_jni::JavaTransportCallback(77, 0, piece, 256) == 1, "write piece");
        Check(env->GetStaticLongField(recorder, handle) == 77, "the handle as a long");
        unsigned char reply[256] = {};
        Check(korvicard_jni::JavaTransportCallback(77, 1, reply, 256) == 1, "read piece");
        Check(reply[0] == 3 && reply[1] == 0x11 && reply[3] == 0x33, "read copied back");
        // Sizes above 1024 and negative sizes are refused with 0.
        Check(korvicard_jni::JavaTransportCallback(77, 0, piece, 2000) == 0, "above 1024 bytes");
        Check(korvicard_jni::JavaTransportCallback(77, 0, piece, -1) == 0, "negative size");
        // The callback must not detach a thread that was already attached, or later JNI calls in
        // main would fail.
        JNIEnv* still = nullptr;
        Check(vm->GetEnv(reinterpret_cast<void**>(&still), JNI_VERSION_1_6) == JNI_OK,
              "the VM's own thread stays attached");

        int nativeResult = -1;
        jint attachedAfter = JNI_OK;
        // A std::thread is unknown to the VM, so the callback itself must attach it for the call.
        // GetEnv afterwards returning JNI_EDETACHED shows it detached again.
        std::thread native([&] {
            unsigned char data[256] = {0x42};
            nativeResult = korvicard_jni::JavaTransportCallback(5, 0, data, 256);
            JNIEnv* e = nullptr;
            attachedAfter = vm->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_1_6);
        });
        // Joined before the captured results are read, so the thread's writes are complete.
        native.join();
        Check(nativeResult == 1, "a native thread is attached for the call");
        Check(attachedAfter == JNI_EDETACHED, "and detached after it");
        Check(env->GetStaticLongField(recorder, handle) == 5, "its piece arrived");

        // With fail set, the recorder throws from callBackProcess. The calls counter shows the
        // method really ran rather than being skipped.
        env->SetStaticBooleanField(recorder, fail, JNI_TRUE);
        const jint before = env->GetStaticIntField(recorder, calls);
        Check(korvicard_jni::JavaTransportCallback(6, 1, reply, 256) == 0,
              "an exception in callBackProcess is a failed piece");
        Check(env->GetStaticIntField(recorder, calls) == before + 1, "the method ran");
        Check(!env->ExceptionCheck(), "the exception was cleared");
        env->SetStaticBooleanField(recorder, fail, JNI_FALSE);

        // A String has no callBackProcess, so the method look-up fails. The callback must return 0
        // and clear the resulting exception.
        jobject plain = env->NewStringUTF("no callBackProcess here");
        Check(korvicard_jni::StoreDriverObject(env, plain), "another object stored");
        Check(korvicard_jni::JavaTransportCallback(1, 0, piece, 256) == 0,
              "a class without callBackProcess fails the piece");
        Check(!env->ExceptionCheck(), "the failed look-up was cleared");
        // Storing null releases the held object before the VM is destroyed.
        korvicard_jni::StoreDriverObject(env, nullptr);
    }

    // The VM is destroyed first so that messages printed during shutdown are also captured before
    // the warning check.
    vm->DestroyJavaVM();
    Check(jvmOutput.find("WARNING") == std::string::npos, "no JNI warning");
    // With no failures the format has no conversion, so the extra argument is ignored.
    std::printf(failures == 0 ? "all checks passed\n" : "%d failures\n", failures);
    return failures == 0 ? 0 : 1;
}
