/*
 * Tests how RIRAPermutations orders its declared features, builds a state key from them and reads
 * back a written block. Features sit in the order of their name hashes, and the key XORs the hash
 * of each flag that is on with the hash of each switch's chosen option. An override hook changes
 * how flags count, and a cut block keeps the features read before the cut.
 */
#include "RIRAPermutations.h"
#include "USByteStream.h"

#include <gtest/gtest.h>

namespace {

uint32_t Hash(const char* name) {
  return USHashedString(name).GetHash();
}

// Returns the state it is given unchanged.
bool HookSaysOn(USHashedString, bool on) {
  return on;
}

TEST(Permutations, FeaturesSitInTheOrderOfTheirHashes) {
  RIRAPermutations permutations;
  ASSERT_TRUE(permutations.DeclareFlag("B", false));
  ASSERT_TRUE(permutations.DeclareFlag("A", false));
  EXPECT_FALSE(permutations.DeclareFlag("A", true)) << "one name, one feature";
  // Index 0 holds whichever name has the smaller hash.
  const char* first = Hash("A") < Hash("B") ? "A" : "B";
  EXPECT_STREQ(permutations.GetFeatureName(0).GetText(), first);
  EXPECT_TRUE(permutations.SetState(0, 1));
  EXPECT_EQ(permutations.GetStateKey(), Hash(first));
  EXPECT_FALSE(permutations.SetFlag(Hash(first), true)) << "already on";
  EXPECT_TRUE(permutations.SetFlag(Hash(first), false));
  EXPECT_EQ(permutations.GetStateKey(), 0u) << "every flag off";
}

TEST(Permutations, FlagsAndSwitchesMakeTheKey) {
  RIRAPermutations permutations;
  permutations.DeclareFlag("fog", false);
  ASSERT_TRUE(permutations.DeclareSwitch("light", {"none", "lambert", "phong"}, 0));
  EXPECT_FALSE(permutations.DeclareSwitch("empty", {}, 0)) << "a switch needs options";
  EXPECT_FALSE(permutations.DeclareSwitch("past", {"a"}, 1)) << "and a default among them";
  // Only fog and light count; the two refused switches add nothing.
  EXPECT_EQ(permutations.GetFeatureCount(), 2u);

  EXPECT_TRUE(permutations.SetSwitch(Hash("light"), 2u));
  EXPECT_EQ(permutations.GetStateKey(), Hash("phong"));
  EXPECT_FALSE(permutations.SetSwitch(Hash("light"), "bloom")) << "no such option";
  EXPECT_FALSE(permutations.SetSwitch(Hash("fog"), 1u)) << "a flag is no switch";
  EXPECT_TRUE(permutations.SetSwitch(Hash("light"), "lambert"));
  EXPECT_EQ(permutations.GetSwitchIndex(Hash("light"), Hash("lambert")), 1);

  // A stored 2 turns fog on, so the key gains fog's hash: lambert XOR fog.
  permutations.SetValue(Hash("fog"), 2);
  EXPECT_EQ(permutations.GetStateKey(), Hash("lambert") ^ Hash("fog")) << "any value but 0 is on";
  permutations.SetFlagOverrideHook(HookSaysOn);
  EXPECT_EQ(permutations.GetStateKey(), Hash("lambert")) << "the hook hears on only for a stored 1";
  EXPECT_NE(permutations.DebugString().find("fog : false; "), std::string::npos);

  permutations.ResetState();
  permutations.SetFlagOverrideHook(nullptr);
  // ResetState puts light back to its default option none and fog back off.
  EXPECT_EQ(permutations.GetStateKey(), Hash("none"));
  std::map<uint32_t, RIRAPermutations::StateArray> states;
  permutations.EnumerateStates(states);
  // Two fog states times three light options give 6 keys.
  EXPECT_EQ(states.size(), 6u);
}

TEST(Permutations, TheFeatureBlockReadsBackAsWritten) {
  RIRAPermutations written;
  written.DeclareFlag("fog", true);
  written.DeclareSwitch("light", {"none", "phong"}, 1);
  char buffer[256];
  USByteStream stream;
  stream.SetBuffer(buffer, sizeof(buffer), 0);
  written.Write(stream);
  uint32_t length = stream.GetCursor();
  // The same bytes are offered again for reading, limited to the written length.
  stream.SetBuffer(buffer, length, length);

  RIRAPermutations read;
  EXPECT_TRUE(read.Read(stream));
  ASSERT_EQ(read.GetFeatureCount(), 2u);
  EXPECT_EQ(read.GetStateKey(), written.GetStateKey());
  EXPECT_EQ(read.DebugString(), written.DebugString());

  // Cuts at 0, 4 and 9 bytes and one byte short of the end; Read still returns true for each.
  for (uint32_t cut : {0u, 4u, 9u, length - 1}) {
    USByteStream truncated;
    truncated.SetBuffer(buffer, cut, cut);
    RIRAPermutations partial;
    EXPECT_TRUE(partial.Read(truncated)) << cut;
    EXPECT_LE(partial.GetFeatureCount(), 1u) << "a cut block keeps what came before the cut";
  }
}

}  // namespace
