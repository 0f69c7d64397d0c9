/*
 * Copies fixed-layout C records to and from the fields of Java objects over JNI, using tables that
 * give each field's Java name, kind, byte offset and width. FromJava and ToJava first check that
 * the object is an instance of the named class, then walk a table: each field is looked up by name
 * and signature and copied as a byte array, an int or a single byte at its offset in the record. A
 * field that cannot be resolved is skipped, so a partly matching Java class still gets every field
 * that does resolve. SinopecToJava also fills an array of nested record objects, and
 * ReadPhoneIdentity reads four telephony strings into 32-byte slots.
 */
#include "jni/jni_records.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "jni/jni_support.h"

namespace korvicard_jni {

namespace {

// A field of a record: its Java name, its kind and its place in the C layout.
enum class Kind { Bytes, Int, Byte };
struct Field {
    const char* name;
    Kind kind;
    // Byte offset from the start of the C struct, from offsetof; it is added to the record's base
    // pointer when copying.
    std::size_t offset;
    // Only the Bytes branch reads this, as the copy limit; Int and Byte copies always move
    // sizeof(jint) and one byte.
    std::size_t width;  // bytes of the C field
};

// The member name is stringized, so the Java field must carry exactly the C member's name; the
// width is the member array's full sizeof.
#define KC_BYTES(type, field) \
    Field { #field, Kind::Bytes, offsetof(type, field), sizeof(type::field) }
// The width is fixed at 4 whatever the C member's type, and the copy moves the member's raw bytes
// as a jint in host byte order.
#define KC_INT(type, field) \
    Field { #field, Kind::Int, offsetof(type, field), 4 }

// Entries are visited in table order, but each carries its own offset, so the order does not
// affect which bytes are copied.
const Field kCardParamFields[] = {
    KC_INT(KorviCardParam, nCardType),
    KC_BYTES(KorviCardParam, arrCardNo),
    KC_INT(KorviCardParam, nCardSize),
    KC_BYTES(KorviCardParam, arrBuffer),
    KC_INT(KorviCardParam, nBufferSize),
    KC_BYTES(KorviCardParam, arrCosSendBuffer),
    KC_INT(KorviCardParam, unCosSendBufferLength),
    KC_BYTES(KorviCardParam, arrCosResultBuffer),
    KC_INT(KorviCardParam, unCosReultBufferLength),
    KC_BYTES(KorviCardParam, arrKeys),
    KC_INT(KorviCardParam, nKeysSize),
};

const Field kTwoIdFields[] = {
    KC_BYTES(TwoIdInfoParam, arrTwoIdName),
    KC_BYTES(TwoIdInfoParam, arrTwoIdSex),
    KC_BYTES(TwoIdInfoParam, arrTwoIdNation),
    KC_BYTES(TwoIdInfoParam, arrTwoIdBirthday),
    KC_BYTES(TwoIdInfoParam, arrTwoIdAddress),
    KC_BYTES(TwoIdInfoParam, arrTwoIdNo),
    KC_BYTES(TwoIdInfoParam, arrTwoIdSignedDepartment),
    KC_BYTES(TwoIdInfoParam, arrTwoIdValidityPeriodBegin),
    KC_BYTES(TwoIdInfoParam, arrTwoIdValidityPeriodEnd),
    KC_BYTES(TwoIdInfoParam, arrTwoIdNewAddress),
    KC_BYTES(TwoIdInfoParam, arrTwoIdPhoto),
    KC_BYTES(TwoIdInfoParam, arrTwoIdFingerprint),
    KC_BYTES(TwoIdInfoParam, arrTwoIdPhotoJpeg),
    KC_INT(TwoIdInfoParam, unTwoIdPhotoJpegLength),
};

const Field kAppConfigFields[] = {
    KC_BYTES(KorviCardAppConfig, arrIapSwitch),
    KC_BYTES(KorviCardAppConfig, arrLocalIpAddress),
    KC_BYTES(KorviCardAppConfig, arrLocalNetMaskAddress),
    KC_BYTES(KorviCardAppConfig, arrLocalGatewayAddress),
    KC_BYTES(KorviCardAppConfig, arrPassWord),
    KC_BYTES(KorviCardAppConfig, arrSeverIpAddress),
    KC_INT(KorviCardAppConfig, unSeverPort),
    KC_INT(KorviCardAppConfig, unDispatchPostCode),
    KC_INT(KorviCardAppConfig, unDispatchLineType),
    KC_INT(KorviCardAppConfig, unDispatchAccount),
    KC_BYTES(KorviCardAppConfig, arrDispatchPassword),
    KC_BYTES(KorviCardAppConfig, arrDispatchUrl),
    KC_BYTES(KorviCardAppConfig, arrDnsAddress),
};

const Field kSinopecFields[] = {
    KC_BYTES(KorviCardSinopecCardParam, arrCardNo),
    KC_BYTES(KorviCardSinopecCardParam, arrSignedDate),
    KC_BYTES(KorviCardSinopecCardParam, arrValidityEndDate),
    KC_INT(KorviCardSinopecCardParam, nCardBalance),
    KC_INT(KorviCardSinopecCardParam, nPinFalseCount),
};

// ucTradeType is written out by hand because neither macro yields Kind::Byte; it maps to a Java
// byte field.
const Field kSinopecRecordFields[] = {
    KC_BYTES(KorviCardSinopecRecordParam, arrEtNo),
    KC_BYTES(KorviCardSinopecRecordParam, arrOverdraftAmount),
    KC_BYTES(KorviCardSinopecRecordParam, arrTradeAmount),
    Field{"ucTradeType", Kind::Byte, offsetof(KorviCardSinopecRecordParam, ucTradeType), 1},
    KC_BYTES(KorviCardSinopecRecordParam, arrTradeTerminalNo),
    KC_BYTES(KorviCardSinopecRecordParam, arrTradeDate),
    KC_BYTES(KorviCardSinopecRecordParam, arrTradeTime),
};

#undef KC_BYTES
#undef KC_INT

// Maps each kind to its JNI field signature: a byte array, an int or a byte.
const char* Signature(Kind kind) {
    switch (kind) {
        case Kind::Bytes:
            return "[B";
        case Kind::Int:
            return "I";
        case Kind::Byte:
            return "B";
    }
    // Reached only if kind holds a value outside the three enumerators.
    return "I";
}

// The class of path when object is one of its instances, else null (nothing pending).
jclass ClassOf(JNIEnv* env, jobject object, const char* path) {
    if (object == nullptr) return nullptr;
    jclass cls = env->FindClass(path);
    if (ClearPending(env) || cls == nullptr) return nullptr;
    // The class reference is released on a mismatch, so a caller only ever has to free a reference
    // it gets back.
    if (!env->IsInstanceOf(object, cls)) {
        env->DeleteLocalRef(cls);
        return nullptr;
    }
    return cls;
}

// GetFieldID fails when the name is missing or the signature differs; returning null lets the
// table walkers skip just that field.
jfieldID FieldId(JNIEnv* env, jclass cls, const char* name, const char* signature) {
    jfieldID id = env->GetFieldID(cls, name, signature);
    if (ClearPending(env)) return nullptr;
    return id;
}

template <std::size_t N>
void FieldsFromJava(JNIEnv* env, jobject object, jclass cls, const Field (&fields)[N],
                    std::uint8_t* base) {
    // Field IDs are looked up again on every call; none are cached.
    for (const Field& f : fields) {
        jfieldID id = FieldId(env, cls, f.name, Signature(f.kind));
        // An unresolved field leaves its bytes in the record unchanged.
        if (id == nullptr) continue;
        std::uint8_t* place = base + f.offset;
        if (f.kind == Kind::Bytes) {
            LocalRef<jbyteArray> array(env,
                                       static_cast<jbyteArray>(env->GetObjectField(object, id)));
            // The Java field may hold null; the array is passed on as is, with the C width as the
            // limit.
            CopyFromJava(env, array.get(), place, f.width);
        } else if (f.kind == Kind::Int) {
            const jint value = env->GetIntField(object, id);
            // memcpy stores the four bytes at the offset without needing the address to be aligned
            // for jint.
            std::memcpy(place, &value, sizeof value);
        } else {
            *place = static_cast<std::uint8_t>(env->GetByteField(object, id));
        }
    }
}

template <std::size_t N>
void FieldsToJava(JNIEnv* env, jobject object, jclass cls, const Field (&fields)[N],
                  const std::uint8_t* base) {
    for (const Field& f : fields) {
        // Same walk as FieldsFromJava, in the other direction; the record is only read.
        jfieldID id = FieldId(env, cls, f.name, Signature(f.kind));
        if (id == nullptr) continue;
        const std::uint8_t* place = base + f.offset;
        if (f.kind == Kind::Bytes) {
            LocalRef<jbyteArray> array(env,
                                       static_cast<jbyteArray>(env->GetObjectField(object, id)));
            // Writes into the array already held by the Java field; no new array is created or
            // assigned.
            CopyToJava(env, array.get(), place, f.width);
        } else if (f.kind == Kind::Int) {
            jint value = 0;
            std::memcpy(&value, place, sizeof value);
            env->SetIntField(object, id, value);
        } else {
            env->SetByteField(object, id, static_cast<jbyte>(*place));
        }
    }
}

template <std::size_t N>
void FromJava(JNIEnv* env, jobject object, const char* path, const Field (&fields)[N],
              void* record) {
    // A null object needs no check here, because ClassOf returns null for it and the copy is
    // skipped.
    if (env == nullptr || record == nullptr) return;
    // LocalRef releases the class reference when the function returns.
    LocalRef<jclass> cls(env, ClassOf(env, object, path));
    if (!cls) return;
    FieldsFromJava(env, object, cls.get(), fields, static_cast<std::uint8_t*>(record));
}

template <std::size_t N>
void ToJava(JNIEnv* env, jobject object, const char* path, const Field (&fields)[N],
            const void* record) {
    if (env == nullptr || record == nullptr) return;
    LocalRef<jclass> cls(env, ClassOf(env, object, path));
    if (!cls) return;
    FieldsToJava(env, object, cls.get(), fields, static_cast<const std::uint8_t*>(record));
}

}  // namespace

// Only the embedded param member is copied; other members of KorviCardParamLong are untouched.
void CardParamFromJava(JNIEnv* env, jobject object, KorviCardParamLong* record) {
    FromJava(env, object, "korvicard/KorviCardParam", kCardParamFields,
             record == nullptr ? nullptr : &record->param);
}

void CardParamToJava(JNIEnv* env, jobject object, const KorviCardParamLong* record) {
    ToJava(env, object, "korvicard/KorviCardParam", kCardParamFields,
           record == nullptr ? nullptr : &record->param);
}

void TwoIdInfoFromJava(JNIEnv* env, jobject object, TwoIdInfoParam* record) {
    FromJava(env, object, "korvicard/TwoIdInfoParam", kTwoIdFields, record);
}

void TwoIdInfoToJava(JNIEnv* env, jobject object, const TwoIdInfoParam* record) {
    ToJava(env, object, "korvicard/TwoIdInfoParam", kTwoIdFields, record);
}

void AppConfigFromJava(JNIEnv* env, jobject object, KorviCardAppConfig* record) {
    FromJava(env, object, "korvicard/KorviCardAppConfig", kAppConfigFields, record);
}

void AppConfigToJava(JNIEnv* env, jobject object, const KorviCardAppConfig* record) {
    ToJava(env, object, "korvicard/KorviCardAppConfig", kAppConfigFields, record);
}

// Reads only the flat card fields; the nested arrSinopecRecord entries are not read back from
// Java.
void SinopecFromJava(JNIEnv* env, jobject object, KorviCardSinopecCardParam* record) {
    FromJava(env, object, "korvicard/KorviCardSinopecCardParam", kSinopecFields, record);
}

// Written out instead of using ToJava, because after the flat fields it also fills the Java array
// of nested records.
void SinopecToJava(JNIEnv* env, jobject object, const KorviCardSinopecCardParam* record) {
    if (env == nullptr || record == nullptr) return;
    LocalRef<jclass> cls(env, ClassOf(env, object, "korvicard/KorviCardSinopecCardParam"));
    if (!cls) return;
    FieldsToJava(env, object, cls.get(), kSinopecFields,
                 reinterpret_cast<const std::uint8_t*>(record));
    jfieldID id =
        FieldId(env, cls.get(), "arrSinopecRecord", "[Lkorvicard/KorviCardSinopecRecordParam;");
    if (id == nullptr) return;
    // The Java array must already exist and hold its elements; they are filled in place and none
    // are created.
    LocalRef<jobjectArray> records(env, static_cast<jobjectArray>(env->GetObjectField(object, id)));
    if (!records) return;
    LocalRef<jclass> recordClass(env, env->FindClass("korvicard/KorviCardSinopecRecordParam"));
    if (ClearPending(env) || !recordClass) return;
    // Fills at most as many records as both sides hold: with a Java array of length 3, only
    // records 0 to 2 are written, whatever the constant.
    const jsize count =
        std::min<jsize>(env->GetArrayLength(records.get()), KORVICARD_SINOPEC_RECORD_COUNT);
    for (jsize i = 0; i < count; ++i) {
        LocalRef<jobject> element(env, env->GetObjectArrayElement(records.get(), i));
        // A null element, or one whose fetch is reported by ClearPending, is skipped and the loop
        // moves on.
        if (ClearPending(env) || !element) continue;
        // An element of another class is skipped, so the record field IDs are used only on
        // matching objects.
        if (!env->IsInstanceOf(element.get(), recordClass.get())) continue;
        FieldsToJava(env, element.get(), recordClass.get(), kSinopecRecordFields,
                     reinterpret_cast<const std::uint8_t*>(&record->arrSinopecRecord[i]));
    }
}

// *out is written only when the int field resolves; otherwise it keeps its old value.
void GetJavaIntField(JNIEnv* env, jobject object, jclass cls, const char* name, int* out) {
    if (env == nullptr || object == nullptr || cls == nullptr || out == nullptr) return;
    jfieldID id = FieldId(env, cls, name, "I");
    if (id != nullptr) *out = env->GetIntField(object, id);
}

void SetJavaIntField(JNIEnv* env, jobject object, jclass cls, const char* name, int value) {
    if (env == nullptr || object == nullptr || cls == nullptr) return;
    jfieldID id = FieldId(env, cls, name, "I");
    if (id != nullptr) env->SetIntField(object, id, value);
}

// Reads TELEPHONY_SERVICE from Context at run time, gets the TelephonyManager through
// getSystemService, then calls four string getters. block must hold 4 × 32 = 128 bytes. The result
// is true once the manager is found, even if every getter fails; slots whose getter fails keep
// their old bytes.
bool ReadPhoneIdentity(JNIEnv* env, jobject context, std::uint8_t* block) {
    if (env == nullptr || context == nullptr || block == nullptr) return false;
    LocalRef<jclass> contextClass(env, ClassOf(env, context, "android/content/Context"));
    if (!contextClass) return false;
    jmethodID getSystemService = env->GetMethodID(contextClass.get(), "getSystemService",
                                                  "(Ljava/lang/String;)Ljava/lang/Object;");
    if (ClearPending(env) || getSystemService == nullptr) return false;
    jfieldID serviceField =
        env->GetStaticFieldID(contextClass.get(), "TELEPHONY_SERVICE", "Ljava/lang/String;");
    if (ClearPending(env) || serviceField == nullptr) return false;
    LocalRef<jobject> serviceName(env, env->GetStaticObjectField(contextClass.get(), serviceField));
    if (ClearPending(env) || !serviceName) return false;
    LocalRef<jobject> manager(env,
                              env->CallObjectMethod(context, getSystemService, serviceName.get()));
    if (ClearPending(env) || !manager) return false;
    LocalRef<jclass> managerClass(
        env, ClassOf(env, manager.get(), "android/telephony/TelephonyManager"));
    if (!managerClass) return false;

    // The index in this array picks the slot: getter i is copied to block + i × 32.
    static const char* const kMethods[] = {"getDeviceId", "getSubscriberId", "getLine1Number",
                                           "getSimSerialNumber"};
    // Slot width; for example, getSimSerialNumber (i = 3) lands at byte offset 96.
    constexpr std::size_t kSlot = 32;
    for (std::size_t i = 0; i < 4; ++i) {
        jmethodID method =
            env->GetMethodID(managerClass.get(), kMethods[i], "()Ljava/lang/String;");
        // A getter that is missing or that fails is skipped, and the remaining getters are still
        // tried.
        if (ClearPending(env) || method == nullptr) continue;
        LocalRef<jstring> text(env,
                               static_cast<jstring>(env->CallObjectMethod(manager.get(), method)));
        if (ClearPending(env) || !text) continue;
        const JavaText chars(env, text.get());
        if (chars.get() == nullptr) continue;
        // Copies as many bytes as WholeCharacters returns for a 32-byte limit; no terminator is
        // added here, so the slot's bytes after the copy keep their old values.
        std::memcpy(block + i * kSlot, chars.get(), chars.WholeCharacters(kSlot));
    }
    return true;
}

}  // namespace korvicard_jni
