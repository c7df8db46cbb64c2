// Text: laying out a 5,000-character string with 200 style tags, the first
// time (styler and designer) and again (designer alone, which must allocate
// nothing); the first layout of 5k to 40k colour tags, whose time must grow
// with the tags and not with their square; drawing 2,000 glyph sprites in 1 and in 9 passes; and looking
// messages up in a 10,000-entry catalogue made by msgfmt. Beside each, a bare
// loop: advances summed over the same string, 2,000 quads written straight to
// the vertex stream, and lookups in a hash map of the same strings. GL is a
// table that does nothing, so the draw figures are the engine's own CPU time.
// Every allocation of the process is counted while the timed loops run.
#include "BenchAllocations.h"
#include "BenchGL.h"
#include "RIRAFont.h"
#include "RIRAGLCalls.h"
#include "RIRAGfxDevice.h"
#include "RIRAGlyph.h"
#include "RIRAGlyphCache.h"
#include "RIRAImage.h"
#include "RIRAQuadBrush.h"
#include "RIRASystem.h"
#include "RIRATextBox.h"
#include "RIRATextBundle.h"
#include "RIRATextStyle.h"
#include "zl_utf8.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kCharacters = 5000;
// A tag every 5000 / 200 = 25 characters of the plain text.
constexpr int kTags = 200;
constexpr int kSprites = 2000;
constexpr int kEntries = 10000;

// GL calls that do nothing, so draw timings hold only the engine's CPU work.
const RIRAGLCalls kCounted = SilentGLCalls();

// A font of lower-case letters and the space on one static page, glyphs 7 wide on an 8 advance.
const char* kScene = R"(
  local page = RIRAImage.new()
  page:init(256, 256, RIRAImage.COLOR_FMT_RGBA_8888)
  font = RIRAFont.new()
  font:setImage(page)
  style = RIRATextStyle.new()
  style:setFont(font)
  style:setSize(16)
  red = RIRATextStyle.new()
  red:setFont(font)
  red:setSize(16)
  red:setColor(1, 0, 0)
)";

// Reads a global as an engine object of type T and pops it, leaving the Lua stack as it found it.
template <typename T>
T* Global(RIRALuaState& state, const char* name) {
  lua_getglobal(state, name);
  T* object = state.GetLuaObject<T>(-1, false);
  lua_pop(state, 1);
  return object;
}

RIRAFont* sFont = nullptr;
RIRATextStyle* sStyle = nullptr;
RIRATextStyle* sRed = nullptr;
std::string sTagged;
std::string sPlain;

void BuildFont() {
  RIRAScopedLuaState state = RIRALuaRuntime::Get()->State();
  // A script error is printed from the message left on the stack.
  if (luaL_dostring(state, kScene) != 0) std::fprintf(stderr, "%s\n", lua_tostring(state, -1));
  sFont = Global<RIRAFont>(state, "font");
  sStyle = Global<RIRATextStyle>(state, "style");
  sRed = Global<RIRATextStyle>(state, "red");
  // The set's size matches the styles' 16, and glyphs span ' ' to 'z', covering every character of
  // both strings.
  RIRAGlyphSet& set = sFont->AddGlyphSet(16);
  set.mHeight = 18;
  set.mAscent = 14;
  for (uint32_t code = ' '; code <= 'z'; ++code) {
    RIRAGlyph& glyph = set.AddRenderedGlyph(code);
    glyph.mPageID = 0;
    // The space has no width but the same advance of 8 as the letters, whose 7-wide bodies leave
    // one pixel between them.
    glyph.mWidth = code == ' ' ? 0.0f : 7.0f;
    glyph.mHeight = 12;
    glyph.mBearingY = 12;
    glyph.mAdvanceX = 8;
    // The sheet places glyphs by code, 32 per row: 'a' (97) sits at (97 % 32) × 8 = 8, (97 / 32) ×
    // 16 = 48.
    glyph.mSrcX = (code % 32) * 8;
    glyph.mSrcY = (code / 32) * 16;
  }
}

// Words of 3 to 8 letters; every 25th character opens or closes a red run.
void BuildStrings() {
  // A fixed seed makes both strings identical on every run.
  uint32_t seed = 1;
  int tags = 0;
  while (static_cast<int>(sPlain.size()) < kCharacters) {
    seed = seed * 1103515245u + 12345u;
    // Word lengths come out 3 to 8 letters.
    int length = 3 + static_cast<int>((seed >> 16) % 6);
    // A tag goes in only before a word whose start has passed the next 25-character mark; words
    // are shorter than 25, so every mark is reached, all 200 tags are placed, and they alternate
    // open and close.
    if (tags < kTags && sPlain.size() >= static_cast<size_t>(tags) * (kCharacters / kTags)) {
      sTagged += tags % 2 ? "</>" : "<red>";
      ++tags;
    }
    for (int i = 0; i < length; ++i) {
      // Letters go into both strings, so the plain string is the tagged one with its tags taken
      // out.
      char letter = static_cast<char>('a' + (seed >> (i + 8)) % 26);
      sPlain += letter;
      sTagged += letter;
    }
    // The loop stops only after passing 5,000 characters, so the text may run a word past it.
    sPlain += ' ';
    sTagged += ' ';
  }
}

RIRATextBox* NewBox(const std::string& text, float width) {
  RIRATextBox* box = new RIRATextBox();
  // Retained here and released by each benchmark.
  box->Retain();
  // The unnamed style is the default; "red" is the name the <red> tags of the tagged string use.
  box->SetStyle("", sStyle);
  box->SetStyle("red", sRed);
  // Only the width limits lines; the height is set far beyond what these texts need.
  box->SetRect(0.0f, 0.0f, width, 1e6f);
  box->SetString(text.c_str());
  box->InvalidateLayout();
  return box;
}

void BM_LayoutFirst(benchmark::State& state) {
  RIRATextBox* box = NewBox(sTagged, 640.0f);
  for (auto _ : state) {
    // Setting the string again each iteration makes every layout a first one, styler included.
    box->SetString(sTagged.c_str());
    box->InvalidateLayout();
    box->Layout();
  }
  state.counters["sprites"] = static_cast<double>(box->GetSprites().size());
  box->Release();
}

void BM_LayoutAgain(benchmark::State& state) {
  RIRATextBox* box = NewBox(sTagged, 640.0f);
  // One untimed layout first, so the timed loop repeats the designer's work alone.
  box->Layout();
  uint64_t before = BenchAllocations();
  for (auto _ : state) {
    box->InvalidateLayout();
    box->Layout();
  }
  // Allocations are counted from after the untimed layout; the reporter reads them back as
  // allocs_per_iteration.
  CountAllocations(state, before);
  box->Release();
}

// Every word in its own colour: each tag makes a style of its own.
void BM_ColourTags(benchmark::State& state) {
  std::string text;
  // Each word takes 15 characters, so 5,000 tags make a 75,000-character text and 40,000 tags make
  // 600,000.
  for (int64_t i = 0; i < state.range(0); ++i) text += i % 2 ? "<c:0f0>word</> " : "<c:f00>word</> ";
  RIRATextBox* box = NewBox(text, 640.0f);
  for (auto _ : state) {
    box->SetString(text.c_str());
    box->InvalidateLayout();
    box->Layout();
  }
  state.counters["sprites"] = static_cast<double>(box->GetSprites().size());
  box->Release();
}

// A plain line breaker over the same characters: advances summed, a new line at the width.
void BM_BareLayout(benchmark::State& state) {
  // The same glyph set the styles use, so advances and widths match the engine's.
  RIRAGlyphSet* set = sFont->GetGlyphSet(16);
  std::vector<float> xs(sPlain.size());
  for (auto _ : state) {
    float x = 0.0f;
    float y = 0.0f;
    int index = 0;
    const char* text = sPlain.c_str();
    size_t placed = 0;
    while (text[index]) {
      uint32_t code = utf8_next_char(text, &index);
      RIRAGlyph* glyph = set->FindGlyph(code);
      // A missing glyph is skipped, though every character of sPlain is in the set.
      if (!glyph) continue;
      // With 7-wide glyphs on an advance of 8 the break comes when x reaches 640: 632 + 7 still
      // fits, 640 + 7 does not, so 80 letters to a line; there is no word wrapping.
      if (x + glyph->mWidth > 640.0f) {
        x = 0.0f;
        y += set->mHeight;
      }
      // Storing x + y keeps both coordinates in use; there is one slot per byte of text, so placed
      // never passes its size.
      xs[placed++] = x + y;
      x += glyph->mAdvanceX;
    }
    benchmark::DoNotOptimize(xs.data());
  }
}

void DrawBox(benchmark::State& state, float outline) {
  // 2,250 characters with a space at 7, 16, 25 and so on: 250 spaces and 2,000 letters, one sprite
  // per letter.
  std::string text(kSprites + kSprites / 8, 'a');
  for (size_t i = 7; i < text.size(); i += 9) text[i] = ' ';
  // A width of 1e6 keeps the whole text on one line.
  RIRATextBox* box = NewBox(text, 1e6f);
  // An outline of 0 gives one pass and 2 gives nine, as the passes counter shows.
  box->SetOutline(outline, USColorVec(0.0f, 0.0f, 0.0f, 1.0f));
  box->Layout();
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  // One untimed draw and flush before counting allocations, so only steady draws are measured.
  box->Draw(-1);
  device->FlushBuffer();
  uint64_t before = BenchAllocations();
  for (auto _ : state) {
    box->Draw(-1);
    device->FlushBuffer();
  }
  CountAllocations(state, before);
  state.counters["sprites"] = static_cast<double>(box->GetSprites().size());
  state.counters["passes"] = box->CountDrawPasses();
  box->Release();
}

void BM_DrawOnePass(benchmark::State& state) {
  DrawBox(state, 0.0f);
}

void BM_DrawNinePasses(benchmark::State& state) {
  DrawBox(state, 2.0f);
}

// The same quads written by a brush straight into the stream, one pass.
void BM_BareQuads(benchmark::State& state) {
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  // The vertex format is bound once, outside the timed loop.
  RIRAQuadBrush::BindVertexFormat(*device);
  for (auto _ : state) {
    for (int i = 0; i < kSprites; ++i) {
      RIRAQuadBrush brush;
      float x = static_cast<float>(i % 80) * 8.0f;
      // Eighty quads a row, 8 apart and 18 between rows, each 7 by 12 like the glyphs.
      float y = static_cast<float>(i / 80) * 18.0f;
      brush.SetVerts(x, y, x + 7.0f, y + 12.0f);
      brush.SetUVs(0.0f, 0.0f, 0.03f, 0.05f);
      brush.Draw();
    }
    device->FlushBuffer();
  }
}

std::vector<std::string> sKeys;
RIRATextBundle* sBundle = nullptr;

bool BuildCatalogue() {
  FILE* po = std::fopen("rira_text_bench.po", "w");
  if (!po) return false;
  // The header entry with an empty msgid gives the charset msgfmt expects.
  std::fprintf(po, "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n");
  for (int i = 0; i < kEntries; ++i) {
    sKeys.push_back("message number " + std::to_string(i));
    std::fprintf(po, "\nmsgid \"%s\"\nmsgstr \"traduction %d\"\n", sKeys.back().c_str(), i);
  }
  std::fclose(po);
  // msgfmt must be on the path; a failure makes main return 1.
  if (std::system("msgfmt -o rira_text_bench.mo rira_text_bench.po") != 0) return false;
  sBundle = new RIRATextBundle();
  sBundle->Retain();
  bool loaded = sBundle->Load("rira_text_bench.mo");
  // Both files are removed once the bundle has loaded, whether or not the load succeeded.
  std::remove("rira_text_bench.po");
  std::remove("rira_text_bench.mo");
  return loaded;
}

void BM_CatalogueLookup(benchmark::State& state) {
  size_t found = 0;
  for (auto _ : state) {
    // Counting the hits gives every lookup a used result.
    for (const std::string& key : sKeys) found += sBundle->Lookup(key.data(), static_cast<uint32_t>(key.size())) != nullptr;
  }
  benchmark::DoNotOptimize(found);
  // Each iteration looks up all 10,000 keys.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEntries);
}

void BM_BareMapLookup(benchmark::State& state) {
  std::unordered_map<std::string, std::string> map;
  // The same keys and translations as the catalogue.
  for (int i = 0; i < kEntries; ++i) map[sKeys[i]] = "traduction " + std::to_string(i);
  size_t found = 0;
  for (auto _ : state) {
    for (const std::string& key : sKeys) found += map.count(key);
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEntries);
}

BENCHMARK(BM_LayoutFirst)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutAgain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareLayout)->Unit(benchmark::kMicrosecond);
// Eight times as many tags from first to last, the spread the summary's ratio checks.
BENCHMARK(BM_ColourTags)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawOnePass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawNinePasses)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareQuads)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CatalogueLookup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareMapLookup)->Unit(benchmark::kMicrosecond);

class TextReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Only plain runs are kept; aggregates of repeated runs are ignored.
      if (run.run_type != Run::RT_Iteration) continue;
      if (run.run_name.function_name == "BM_ColourTags") {
        // Colour-tag runs are keyed by their argument, "5000" to "40000", the strings the summary
        // looks up.
        mTagMillis[run.run_name.args] = run.GetAdjustedCPUTime();
        continue;
      }
      Figures& figures = mFigures[run.run_name.function_name];
      figures.mMicros = run.GetAdjustedCPUTime();
      auto allocs = run.counters.find("allocs_per_iteration");
      // Runs without an allocation counter report 0.
      figures.mAllocs = allocs == run.counters.end() ? 0.0 : allocs->second.value;
    }
  }

  void PrintSummary() const {
    // A missing run reads as 0, and a ratio against 0 prints 0 rather than dividing by it.
    auto micros = [this](const char* name) { return mFigures.count(name) ? mFigures.at(name).mMicros : 0.0; };
    auto allocs = [this](const char* name) { return mFigures.count(name) ? mFigures.at(name).mAllocs : 0.0; };
    auto ratio = [](double a, double b) { return b > 0.0 ? a / b : 0.0; };
    std::printf("layout of %d characters with %d tags: first %.1f us, again %.1f us (%.0f allocations)\n",
                kCharacters, kTags, micros("BM_LayoutFirst"), micros("BM_LayoutAgain"), allocs("BM_LayoutAgain"));
    std::printf("layout again against the bare line breaker: ratio %.2f\n",
                ratio(micros("BM_LayoutAgain"), micros("BM_BareLayout")));
    for (const char* tags : {"5000", "10000", "20000", "40000"}) {
      double millis = mTagMillis.count(tags) ? mTagMillis.at(tags) : 0.0;
      std::printf("first layout of %s colour tags: %.1f ms\n", tags, millis);
    }
    if (mTagMillis.count("5000") && mTagMillis.count("40000")) {
      // Eight times the tags gives 8 if the time grows linearly and 64 if it grows with the
      // square.
      std::printf("40k tags against 5k: ratio %.1f (8 when linear)\n",
                  ratio(mTagMillis.at("40000"), mTagMillis.at("5000")));
    }
    std::printf("draw of %d sprites: 1 pass %.1f us, 9 passes %.1f us (%.0f and %.0f allocations)\n", kSprites,
                micros("BM_DrawOnePass"), micros("BM_DrawNinePasses"), allocs("BM_DrawOnePass"),
                allocs("BM_DrawNinePasses"));
    std::printf("one pass against bare quads: ratio %.2f\n", ratio(micros("BM_DrawOnePass"), micros("BM_BareQuads")));
    double lookup = micros("BM_CatalogueLookup");
    // Microseconds per 10,000 lookups become millions per second: 500 µs gives 10,000 / 500 = 20.
    std::printf("catalogue lookups: %.1f million per second; against a hash map: ratio %.2f\n",
                lookup > 0.0 ? kEntries / lookup : 0.0, ratio(lookup, micros("BM_BareMapLookup")));
  }

 private:
  struct Figures {
    double mMicros = 0.0;
    double mAllocs = 0.0;
  };
  std::map<std::string, Figures> mFigures;
  std::map<std::string, double> mTagMillis;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The counting GL table is installed and the device set to screen space before any text is built
  // or drawn.
  OpenBenchGlobals(kCounted).ResetToScreenSpace();
  BuildFont();
  BuildStrings();
  // The benchmarks need the font and the catalogue, so the run stops with 1 when either is
  // missing.
  if (!sFont || !BuildCatalogue()) return 1;
  TextReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
