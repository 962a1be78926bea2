// Stands in for a program the launcher starts (the file manager): appends its arguments, one
// a line, to the file named by VESK_RECORD_ARGS_TO.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* to = std::getenv("VESK_RECORD_ARGS_TO");
  if (!to) return 1;
  FILE* f = std::fopen(to, "a");
  if (!f) return 1;
  for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
  std::fclose(f);
  return 0;
}
