// The instruction sets of this processor, by the names a compiler's target
// attribute gives them: Highway lists each of its targets' needs so
// (HWY_TARGET_STR), and the kernels take a target only where the processor
// has every one. Highway's own chooser lives in its library, which vok does
// not link (see span_scan_vector.cpp).
#pragma once

#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#elif defined(__aarch64__)
#include <sys/auxv.h>
#include <sys/prctl.h>
#endif

namespace vok {

struct CpuFeature {
    const char* name;
    bool (*present)();
};

#if defined(__x86_64__) || defined(__i386__)
#define VOK_CPU_FEATURES 1
// Not every compiler's processor check knows this one by name.
inline bool has_f16c() {
    unsigned eax, ebx, ecx, edx;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
}

// The compiler's check also asks the system whether it saves the AVX and
// AVX-512 registers.
inline constexpr CpuFeature cpu_features[] = {
    {"sse2", [] { return __builtin_cpu_supports("sse2") != 0; }},
    {"ssse3", [] { return __builtin_cpu_supports("ssse3") != 0; }},
    {"sse4.1", [] { return __builtin_cpu_supports("sse4.1") != 0; }},
    {"sse4.2", [] { return __builtin_cpu_supports("sse4.2") != 0; }},
    {"pclmul", [] { return __builtin_cpu_supports("pclmul") != 0; }},
    {"aes", [] { return __builtin_cpu_supports("aes") != 0; }},
    {"avx", [] { return __builtin_cpu_supports("avx") != 0; }},
    {"avx2", [] { return __builtin_cpu_supports("avx2") != 0; }},
    {"bmi", [] { return __builtin_cpu_supports("bmi") != 0; }},
    {"bmi2", [] { return __builtin_cpu_supports("bmi2") != 0; }},
    {"fma", [] { return __builtin_cpu_supports("fma") != 0; }},
    {"f16c", has_f16c},
    {"avx512f", [] { return __builtin_cpu_supports("avx512f") != 0; }},
    {"avx512cd", [] { return __builtin_cpu_supports("avx512cd") != 0; }},
    {"avx512vl", [] { return __builtin_cpu_supports("avx512vl") != 0; }},
    {"avx512dq", [] { return __builtin_cpu_supports("avx512dq") != 0; }},
    {"avx512bw", [] { return __builtin_cpu_supports("avx512bw") != 0; }},
};
#elif defined(__aarch64__)
#define VOK_CPU_FEATURES 1
inline bool has_hwcap(unsigned long type, unsigned long bits) { return (getauxval(type) & bits) == bits; }

// Highway's NEON target is compiled with "crypto" and needs AES of it.
inline constexpr CpuFeature cpu_features[] = {
    {"crypto", [] { return has_hwcap(AT_HWCAP, HWCAP_AES); }},
    {"aes", [] { return has_hwcap(AT_HWCAP, HWCAP_AES); }},
    {"sve", [] { return has_hwcap(AT_HWCAP, HWCAP_SVE); }},
    {"sve2", [] { return has_hwcap(AT_HWCAP2, HWCAP2_SVE2); }},
    {"sve2-aes", [] { return has_hwcap(AT_HWCAP2, HWCAP2_SVE2 | HWCAP2_SVEAES); }},
};
#else
#define VOK_CPU_FEATURES 0
#endif

// A list such as "sse2,ssse3" or "+sve2+sve2-aes,+sve": names after a comma or a plus.
constexpr bool is_feature_separator(char c) { return c == ',' || c == '+'; }

constexpr std::size_t feature_length(const char* name) {
    std::size_t length = 0;
    while (name[length] != '\0' && !is_feature_separator(name[length])) ++length;
    return length;
}

#if VOK_CPU_FEATURES
constexpr std::size_t cpu_feature_count = sizeof cpu_features / sizeof cpu_features[0];
#else
constexpr std::size_t cpu_feature_count = 0;
#endif

// The index in cpu_features of the one named by the `length` bytes at name,
// or cpu_feature_count.
constexpr std::size_t cpu_feature_index(const char* name, std::size_t length) {
#if VOK_CPU_FEATURES
    for (std::size_t index = 0; index < cpu_feature_count; ++index) {
        const char* known = cpu_features[index].name;
        std::size_t i = 0;
        while (i < length && known[i] == name[i]) ++i;
        if (i == length && known[length] == '\0') return index;
    }
#else
    (void)name;
    (void)length;
#endif
    return cpu_feature_count;
}

// Whether every name of the list is one the table can check.
constexpr bool cpu_features_known(const char* list) {
    for (const char* at = list; *at != '\0';) {
        const std::size_t length = feature_length(at);
        if (length != 0 && cpu_feature_index(at, length) == cpu_feature_count) return false;
        at += length == 0 ? 1 : length;
    }
    return true;
}

// Whether this processor has every instruction set of the list.
inline bool processor_has(const char* list) {
    for (const char* at = list; *at != '\0';) {
        const std::size_t length = feature_length(at);
        if (length != 0) {
            const std::size_t index = cpu_feature_index(at, length);
#if VOK_CPU_FEATURES
            if (index == cpu_feature_count || !cpu_features[index].present()) return false;
#else
            (void)index;
            return false;
#endif
        }
        at += length == 0 ? 1 : length;
    }
    return true;
}

// The length of this processor's SVE vectors in bytes, 0 without SVE.
inline std::size_t sve_vector_bytes() {
#if defined(__aarch64__)
    if (!has_hwcap(AT_HWCAP, HWCAP_SVE)) return 0;
    const int vl = prctl(PR_SVE_GET_VL);
    return vl < 0 ? 0 : static_cast<std::size_t>(vl & PR_SVE_VL_LEN_MASK);
#else
    return 0;
#endif
}

}  // namespace vok
