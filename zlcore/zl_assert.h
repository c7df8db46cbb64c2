#ifndef ZL_ASSERT_H
#define ZL_ASSERT_H

/* Fatal assertions stay active in every build: they report the message, the
   source file and the line on the standard error stream and end the process. */

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
__attribute__((noreturn))
#endif
void zl_assert_fail(const char* message, const char* file, int line);

#ifdef __cplusplus
}
#endif

#define ZL_ASSERT(expr) ((expr) ? (void)0 : zl_assert_fail(#expr, __FILE__, __LINE__))
#define ZL_ASSERT_MSG(expr, message) ((expr) ? (void)0 : zl_assert_fail(message, __FILE__, __LINE__))

#endif
