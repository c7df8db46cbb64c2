/* Forced into Lua's library sources: their C-library file calls go through the
   platform layer, so scripts read mounted archives under the same paths as loose files. */
#ifndef ZL_LUA_FILES_H
#define ZL_LUA_FILES_H

#include <stdio.h>
#include <stdlib.h>
#include "zl_util.h"

#undef FILE
#undef stdin
#undef stdout
#undef stderr
#undef getc
#undef putc

#define FILE ZLFILE
#define stdin zl_stdin
#define stdout zl_stdout
#define stderr zl_stderr

#define fopen zl_fopen
#define freopen zl_freopen
#define fclose zl_fclose
#define popen zl_popen
#define pclose zl_pclose
#define tmpfile zl_tmpfile
#define tmpnam zl_tmpnam
#define fread zl_fread
#define fwrite zl_fwrite
#define fgetc zl_fgetc
#define getc zl_getc
#define fgets zl_fgets
#define ungetc zl_ungetc
#define fputc zl_fputc
#define putc zl_putc
#define fputs zl_fputs
#define fprintf zl_fprintf
#define vfprintf zl_vfprintf
#define fscanf zl_fscanf
#define fseek zl_fseek
#define ftell zl_ftell
#define rewind zl_rewind
#define feof zl_feof
#define ferror zl_ferror
#define clearerr zl_clearerr
#define fflush zl_fflush
#define fileno zl_fileno
#define setbuf zl_setbuf
#define setvbuf zl_setvbuf
#define remove zl_remove
#define rename zl_rename

#endif
