/* The configuration libFLAC's sources read (their build would generate it):
 * x86-64 Linux with GCC or clang, threads, no Ogg. */
#ifndef VELMORA_FLAC_CONFIG_H
#define VELMORA_FLAC_CONFIG_H

#if !defined(__x86_64__) || !defined(__linux__)
#error "this libFLAC configuration is for x86-64 Linux"
#endif

#define CPU_IS_BIG_ENDIAN 0
#define WORDS_BIGENDIAN 0
#define ENABLE_64_BIT_WORDS 1
#define FLAC__ALIGN_MALLOC_DATA 1
#define FLAC__HAS_OGG 0
#define FLAC__HAS_X86INTRIN 1
#define FLAC__HAS_NEONINTRIN 0
#define FLAC__HAS_A64NEONINTRIN 0
#define FLAC__SYS_LINUX 1
#define FLAC__USE_AVX 1
#define HAVE_BSWAP16 1
#define HAVE_BSWAP32 1
#define HAVE_BYTESWAP_H 1
#define HAVE_CPUID_H 1
#define HAVE_FSEEKO 1
#define HAVE_INTTYPES_H 1
#define HAVE_LROUND 1
#define HAVE_PTHREAD 1
#define HAVE_STDINT_H 1
#define HAVE_SYS_PARAM_H 1
#define HAVE_X86INTRIN_H 1
#define PACKAGE_VERSION "1.5.0"

#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#endif
