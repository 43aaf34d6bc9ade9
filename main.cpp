// The program entry: registers the icon and runs the application.
#include <cstdio>

int main() {
  std::fputs("zegar: the clock has no window yet\n", stderr);
  return 1;
}
