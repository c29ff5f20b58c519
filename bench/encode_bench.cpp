// How fast the record's JSON form and the script literals encode large texts,
// with each build of the escaping engine the processor runs, as a ratio of
// memcpy of the same bytes measured in the same run.
//
//   cmake --build build/default --target encode_bench && build/default/bench/encode_bench
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bridge/record_json.h"
#include "common/escape/text_escaper.h"
#include "common/json_text.h"
#include "common/script_literal.h"

namespace {

constexpr std::size_t kSize = 64u << 20;

// Prose in lines of about `line_length` bytes: what pages read back.
std::string Prose(const std::vector<std::string>& words,
                  unsigned invalid_every,
                  std::size_t line_length = 60) {
  std::mt19937 random(42);
  std::string text;
  text.reserve(kSize + 64);
  std::size_t line = 0;
  while (text.size() < kSize) {
    const std::string& word = words[random() % words.size()];
    text += word;
    line += word.size();
    if (invalid_every != 0 && random() % invalid_every == 0)
      text += static_cast<char>(0x80 + random() % 0x7F);
    if (line > line_length) {
      text += '\n';
      line = 0;
    } else {
      text += ' ';
    }
  }
  // Cut on a character's first byte, so the valid inputs stay valid.
  std::size_t cut = kSize;
  while ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
    --cut;
  text.resize(cut);
  return text;
}

const std::vector<std::string> kAsciiWords = {
    "the", "quick", "brown",    "fox",       "jumps",   "over",        "lazy",
    "dog", "it's",  "\"fine\"", "installer", "plug-in", "folder/file", "x86_64"};
const std::vector<std::string> kPlainWords = {"the",  "quick", "brown", "fox",       "jumps",
                                              "over", "lazy",  "dog",   "installer", "plug-in"};
const std::vector<std::string> kMixedWords = {"caf\xC3\xA9",
                                              "gr\xC3\xBC\xC3\x9F",
                                              "\xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xBF\xCF\x82",
                                              "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                                              "\xF0\x9F\x98\x80",
                                              "\xE2\x82\xAC"
                                              "10",
                                              "plug-in",
                                              "folder",
                                              "it's",
                                              "\"ok\"",
                                              "na\xC3\xAFve",
                                              "\xD0\xBC\xD0\xB8\xD1\x80"};

// The thread's own CPU time, so that other work on a shared machine does not
// leak into the figures; page faults count, as they are the thread's work.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double MedianSeconds(const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < 7; ++i) {
    const double start = ThreadSeconds();
    work();
    times.push_back(ThreadSeconds() - start);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  struct Input {
    const char* name;
    std::string text;
  } inputs[] = {{"ascii, 1 KB lines", Prose(kPlainWords, 0, 1024)},
                {"ascii", Prose(kAsciiWords, 0)},
                {"mixed utf-8", Prose(kMixedWords, 0)},
                {"mixed with invalid", Prose(kMixedWords, 64)}};

  // Every build of the escaping engine that this processor runs; the
  // program uses the last.
  struct Engine {
    const char* name;
    bz::EscapeEngine engine;
  };
  std::vector<Engine> engines;
  for (const Engine& engine :
       {Engine{"baseline", bz::EscapeEngine::kBaseline}, Engine{"AVX2", bz::EscapeEngine::kAvx2},
        Engine{"AVX-512", bz::EscapeEngine::kAvx512}}) {
    if (bz::HasEscapeEngine(engine.engine))
      engines.push_back(engine);
  }

  // Two floors: memcpy into a buffer already touched, and a copy into a fresh
  // one. On virtual machines the first touch of each page is costly (here
  // about 0.3 to 0.5 s for 64 MB), and every statement is a fresh buffer. The
  // statements the program sends are measured with the engine it uses.
  std::printf("%-19s %-22s %-9s %9s %9s %9s %9s\n", "input", "encoder", "engine", "warm MB/s",
              "vs memcpy", "new MB/s", "vs copy");
  for (Input& input : inputs) {
    const double mb = static_cast<double>(input.text.size()) / (1 << 20);
    std::string warm(input.text.size(), '\0');
    const double memcpy_s = MedianSeconds([&] {
      std::memcpy(warm.data(), input.text.data(), input.text.size());
      asm volatile("" : : "r"(warm.data()) : "memory");
    });
    const double copy_s = MedianSeconds([&] {
      std::string fresh(input.text);
      asm volatile("" : : "r"(fresh.data()) : "memory");
    });
    bz::SysAPI record;
    record.FileData = input.text;
    struct Encoder {
      const char* name;
      const bz::EscapeRules& rules;
      std::function<std::size_t()> statement;
    } encoders[] = {
        {"record JSON", bz::JsonTextRules(), [&] { return bz::RecordJson(record).size(); }},
        {"literal, single quote", bz::ScriptLiteralRules(bz::Quote::kSingle),
         [&] { return bz::ScriptStatement("x='", input.text, bz::Quote::kSingle, "';").size(); }},
        {"literal, double quote", bz::ScriptLiteralRules(bz::Quote::kDouble),
         [&] { return bz::ScriptStatement("x=\"", input.text, bz::Quote::kDouble, "\"").size(); }},
    };
    for (Encoder& encoder : encoders) {
      std::string reused;
      for (const Engine& engine : engines) {
        const double warm_s = MedianSeconds([&] {
          reused.clear();
          bz::AppendEscapedWith(engine.engine, reused, input.text, encoder.rules);
        });
        std::printf("%-19s %-22s %-9s %9.0f %9.3f", input.name, encoder.name, engine.name,
                    mb / warm_s, memcpy_s / warm_s);
        if (&engine != &engines.back()) {
          std::printf("\n");
          continue;
        }
        std::size_t sink = 0;
        const double fresh_s = MedianSeconds([&] { sink += encoder.statement(); });
        std::printf(" %9.0f %9.3f\n", mb / fresh_s, copy_s / fresh_s);
        if (sink == 0)
          return 1;
      }
    }
  }
  return 0;
}
