// Fablewick desktop entry point.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::fprintf(stderr, "Fablewick: the console is not built yet; there is nothing to run.\n");
  return 0;
}
