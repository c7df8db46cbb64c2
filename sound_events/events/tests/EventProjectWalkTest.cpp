/*
 * Checks that EventProjectVisitor::Walk visits a loaded project's objects in one fixed order and
 * stops at the first visit that fails. RecordingVisitor appends a kind label for each callback,
 * and Joined turns that record into one string that each test compares with its expected sequence.
 * VisitEvent returns SK_ERR_FILE_BAD when the event's name equals mFailAt, and that result is what
 * Walk passes back. Both tests walk the "events_complex" fixture.
 */
#include "Event.h"
#include "EventProjectVisitor.h"
#include "EventTestSupport.h"

#include <string>
#include <vector>

using namespace eventtest;

namespace {

// Records the kind of each object the walk hands over; fails at the event
// named `mFailAt` with SK_ERR_FILE_BAD.
class RecordingVisitor : public EventProjectVisitor {
 public:
  // Kinds in the order the walk called the visitor, one entry per callback.
  std::vector<std::string> mSeen;
  // Name of the event whose visit fails; set it before calling Walk.
  std::string mFailAt;

  SKResult VisitProject(EventProject&) override { return Seen("project"); }
  SKResult VisitSoundBank(SoundBank&) override { return Seen("bank"); }
  SKResult VisitEventGroup(EventGroup&) override { return Seen("group"); }
  SKResult VisitEvent(Event& event) override {
    // The kind is recorded before the name is checked, so the failing event still appears in the
    // record, as the second test's "project group event" expects.
    Seen("event");
    Event::Info info;
    const char* name = nullptr;
    event.GetInfo(nullptr, &name, &info);
    // A null name never fails, so events without a name are always passed.
    return name && mFailAt == name ? SK_ERR_FILE_BAD : SK_OK;
  }
  SKResult VisitSimpleImpl(EventImplSimple&) override { return Seen("simple"); }
  SKResult VisitComplexImpl(EventImplComplex&) override { return Seen("complex"); }
  SKResult VisitLayer(EventLayer&) override { return Seen("layer"); }
  SKResult VisitParameter(EventParameter&) override { return Seen("parameter"); }
  SKResult VisitParameterDef(EventParameterDef&) override { return Seen("parameter-def"); }
  SKResult VisitUserProperty(EventUserProperty&) override { return Seen("property"); }
  SKResult VisitEnvelopeLink(LayerEnvelope&) override { return Seen("envelope"); }
  SKResult VisitEnvelopeDef(EventEnvelope&) override { return Seen("envelope-def"); }
  SKResult VisitEnvelopePoint(EnvelopePointValue&) override { return Seen("point"); }
  SKResult VisitReverbPreset(ReverbPreset&) override { return Seen("reverb"); }
  SKResult VisitSoundDef(SoundDef&) override { return Seen("sound-def"); }
  SKResult VisitSoundDefProperties(const SoundDefProperties&) override { return Seen("sound-def-properties"); }
  SKResult VisitWaveEntry(SoundDefEntry&) override { return Seen("wave"); }
  SKResult VisitOscillatorEntry(SoundDefEntry&) override { return Seen("oscillator"); }
  SKResult VisitSilenceEntry(SoundDefEntry&) override { return Seen("silence"); }
  SKResult VisitGameSoundEntry(SoundDefEntry&) override { return Seen("game-sound"); }
  SKResult VisitEventSound(EventSound&) override { return Seen("sound"); }
  SKResult VisitSoundDefRef(SoundDefRef&) override { return Seen("sound-def-ref"); }

  // Joins with single spaces and no trailing space, so {"project", "group"} gives "project group".
  std::string Joined() const {
    std::string text;
    for (const std::string& kind : mSeen) text += (text.empty() ? "" : " ") + kind;
    return text;
  }

 private:
  // Each override except VisitEvent returns through here with SK_OK, so only an event visit can
  // stop the walk.
  SKResult Seen(const char* kind) {
    mSeen.push_back(kind);
    return SK_OK;
  }
};

// The expected string spells out the order: project, group, then each event with its
// implementation and, for the complex one, its layer, sound, envelopes, parameters and property,
// then each sound definition with its entries, and the banks last.
TEST_F(EventSystemTest, TheWalkVisitsEveryObjectInItsOrder) {
  EventProject* project = nullptr;
  ASSERT_EQ(LoadFixture("events_complex", &project), SK_OK);
  RecordingVisitor visitor;
  EXPECT_EQ(visitor.Walk(*project), SK_OK);
  EXPECT_EQ(visitor.Joined(),
            "project group "
            "event complex "
            "event complex layer sound sound-def-ref envelope envelope-def envelope envelope-def "
            "parameter parameter-def parameter parameter-def property "
            "sound-def sound-def-properties wave wave "
            "sound-def sound-def-properties wave silence "
            "sound-def sound-def-properties oscillator "
            "bank bank");
}

// The first event visited is "empty", so the failure comes right after "project group" and nothing
// later is visited.
TEST_F(EventSystemTest, TheWalkStopsAtTheFirstFailure) {
  EventProject* project = nullptr;
  ASSERT_EQ(LoadFixture("events_complex", &project), SK_OK);
  RecordingVisitor visitor;
  visitor.mFailAt = "empty";
  EXPECT_EQ(visitor.Walk(*project), SK_ERR_FILE_BAD);
  EXPECT_EQ(visitor.Joined(), "project group event");
}

}  // namespace
