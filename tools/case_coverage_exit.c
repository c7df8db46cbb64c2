/* Linked into the coverage build only (tools/case_coverage.py): the engine
   leaves through _exit, which skips the exit handlers that write the counts. */
#ifdef __cplusplus
extern "C" {
#endif
void __gcov_dump(void);
void __real__exit(int status);

void __wrap__exit(int status) {
  __gcov_dump();
  __real__exit(status);
}
#ifdef __cplusplus
}
#endif
