// A stand-in for the browser on its DevTools pipe: reads NUL-ended messages on descriptor 3 and
// answers each on descriptor 4 with {"echo":<message>}. "die" ends it at once without an
// answer (a browser that crashes mid-call); the end of its input ends it normally.
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <io.h>
#define read _read
#define write _write
#else
#include <unistd.h>
#endif

int main() {
  std::string pending;
  char buf[65536];
  for (;;) {
    const int n = static_cast<int>(read(3, buf, sizeof buf));
    if (n <= 0) return 0;
    for (int i = 0; i < n; ++i) {
      if (buf[i] != '\0') {
        pending.push_back(buf[i]);
        continue;
      }
      if (pending == "die") std::_Exit(3);
      std::string answer = "{\"echo\":\"" + pending + "\"}";
      answer.push_back('\0');
      for (size_t done = 0; done < answer.size();) {
        const int w = static_cast<int>(write(4, answer.data() + done, static_cast<unsigned>(answer.size() - done)));
        if (w <= 0) return 1;
        done += static_cast<size_t>(w);
      }
      pending.clear();
    }
  }
}
