#ifndef ZL_UTIL_H
#define ZL_UTIL_H

/* The platform layer's C interface: allocation and file functions with the C
   runtime's signatures, over handles that may also stand for archive entries. */

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZLFILE ZLFILE;
typedef struct ZLDIR ZLDIR;

/* What zl_stat found: times are seconds since 1970-01-01 UTC; directories
   inside archives have size 0. */
typedef struct ZLStat {
  int mExists;
  int mIsDir;
  int64_t mTimeCreated;
  int64_t mTimeModified;
  int64_t mTimeViewed;
  uint32_t mSize;
} ZLStat;

/* Keeps up to 64 MB of freed heap for reuse instead of returning it each time. */
void zl_heap_init(void);
void* zl_malloc(size_t size);
void* zl_calloc(size_t count, size_t size);
void* zl_realloc(void* ptr, size_t size);
void zl_free(void* ptr);
/* Blocks whose address is a multiple of the alignment (a power of two, at
   least the size of a pointer), from the system's aligned allocator; free
   them with zl_aligned_free only. */
void* zl_aligned_alloc(size_t alignment, size_t size);
void zl_aligned_free(void* ptr);

void zl_init(void);
void zl_cleanup(void);

extern ZLFILE* zl_stderr;
extern ZLFILE* zl_stdin;
extern ZLFILE* zl_stdout;

ZLFILE* zl_fopen(const char* path, const char* mode);
int zl_fopen_s(ZLFILE** file, const char* path, const char* mode);
ZLFILE* zl_freopen(const char* path, const char* mode, ZLFILE* file);
int zl_fclose(ZLFILE* file);
ZLFILE* zl_popen(const char* command, const char* mode);
int zl_pclose(ZLFILE* file);
ZLFILE* zl_tmpfile(void);
/* Creates a new file on disk for writing, readable by its owner only; fails
   when the path exists. */
ZLFILE* zl_fopen_private(const char* path);
char* zl_tmpnam(char* buffer);

size_t zl_fread(void* buffer, size_t size, size_t count, ZLFILE* file);
size_t zl_fwrite(const void* buffer, size_t size, size_t count, ZLFILE* file);
int zl_fgetc(ZLFILE* file);
int zl_getc(ZLFILE* file);
char* zl_fgets(char* buffer, int size, ZLFILE* file);
int zl_ungetc(int character, ZLFILE* file);
int zl_fputc(int character, ZLFILE* file);
int zl_putc(int character, ZLFILE* file);
int zl_fputs(const char* text, ZLFILE* file);
int zl_fprintf(ZLFILE* file, const char* format, ...);
int zl_vfprintf(ZLFILE* file, const char* format, va_list args);
int zl_fscanf(ZLFILE* file, const char* format, ...);
int zl_vfscanf(ZLFILE* file, const char* format, va_list args);
int zl_fseek(ZLFILE* file, long offset, int origin);
int zl_fseek64(ZLFILE* file, int64_t offset, int origin);
long zl_ftell(ZLFILE* file);
/* The uncompressed size of an archive entry; -1 for any other file. */
int64_t zl_fentry_size(ZLFILE* file);
void zl_rewind(ZLFILE* file);
int zl_feof(ZLFILE* file);
int zl_ferror(ZLFILE* file);
void zl_clearerr(ZLFILE* file);
int zl_fflush(ZLFILE* file);
int zl_fileno(ZLFILE* file);
void zl_setbuf(ZLFILE* file, char* buffer);
int zl_setvbuf(ZLFILE* file, char* buffer, int mode, size_t size);

int zl_printf(const char* format, ...);
int zl_printf_file(ZLFILE* file, const char* format, ...);
int zl_vprintf_file(ZLFILE* file, const char* format, va_list args);

int zl_remove(const char* path);
int zl_rename(const char* oldname, const char* newname);
int zl_stat(const char* path, ZLStat* stat);
int zl_chdir(const char* path);
char* zl_getcwd(char* buffer, size_t size);
int zl_mkdir(const char* path);
int zl_rmdir(const char* path);
int zl_affirm_path(const char* path);
int zl_mount_virtual(const char* path, const char* archive);

/* Lists the working directory, or with a path that directory (null when
   there is no directory there); neither changes the working directory. */
ZLDIR* zl_dir_open(void);
ZLDIR* zl_dir_open_path(const char* path);
int zl_dir_read_entry(ZLDIR* dir);
const char* zl_dir_entry_name(ZLDIR* dir);
int zl_dir_entry_is_subdir(ZLDIR* dir);
void zl_dir_close(ZLDIR* dir);

#ifdef __cplusplus
}
#endif

#endif
