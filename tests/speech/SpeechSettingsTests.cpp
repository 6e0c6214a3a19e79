/*
 * Tests speech settings: volume snapping to fixed steps, rate and volume clamping, the option
 * tables, loading and saving through an in-memory SettingsStore under the orvanta.speech keys,
 * choice of a default voice, and filtering, sorting and titling voices for the menu. The voice()
 * and identifiers() helpers build descriptors and extract identifier lists, so expectations can
 * compare plain strings.
 */
#include "OrvantaKit/speech/SpatialSpeechOutput.hpp"
#include "OrvantaKit/speech/SpeechSettings.hpp"
#include "OrvantaKit/speech/SpeechSettingsStore.hpp"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

using Quality = SpeechVoiceDescriptor::Quality;

SpeechVoiceDescriptor voice(std::string identifier, std::string name, std::string language,
                            Quality quality = Quality::defaultQuality) {
    return {std::move(identifier), std::move(name), std::move(language), quality};
}

std::vector<std::string> identifiers(const std::vector<SpeechVoiceDescriptor>& voices) {
    std::vector<std::string> result;
    for (const auto& v : voices)
        result.push_back(v.identifier);
    return result;
}

TEST(SpeechVolumeTest, SnapsToTheNearestStepWithTiesGoingDown) {
    // The steps are 25, 50, 75, 100, 125, 150, 200 and 250. A value halfway between two steps goes
    // to the lower one, so 37.5 becomes 25 and 175 becomes 150, while 37.6 becomes 50 and 176
    // becomes 200. Values outside the range clamp to 25 or 250.
    const std::vector<std::pair<float, float>> cases = {
        {10, 25},    {24.9f, 25},   {37.5f, 25},   {37.6f, 50}, {62.5f, 50},
        {87.5f, 75}, {112.5f, 100}, {137.5f, 125}, {175, 150},  {176, 200},
        {225, 200},  {240, 250},    {1000, 250},   {-5, 25},    {100, 100}};
    for (auto [input, expected] : cases)
        EXPECT_EQ(SpatialSpeechOutput::normalizeVolumePercentage(input), expected) << input;
}

TEST(SpeechSettingsTest, TheInitialiserNormalisesEveryField) {
    // A blank voice becomes nullopt, rate 3 clamps to 2.0, and volume 0.3 is taken as a percentage
    // and snaps to 25. In the second case, rate 0.2 clamps to 0.5 and volume 130 snaps to 125.
    SpeechSettings settings("   ", 3, 0.3f);
    EXPECT_EQ(settings.voiceIdentifier, std::nullopt);
    EXPECT_EQ(settings.rateMultiplier, 2.0f);
    EXPECT_EQ(settings.volume, 25.0f); // no legacy fraction rule here
    SpeechSettings low(" gmw/en-US\n", 0.2f, 130);
    EXPECT_EQ(low.voiceIdentifier, "gmw/en-US");
    EXPECT_EQ(low.rateMultiplier, 0.5f);
    EXPECT_EQ(low.volume, 125.0f);
}

TEST(SpeechSettingsTest, OptionTablesAndMenuReopening) {
    const auto& rates = SpeechSettings::rateOptions();
    ASSERT_EQ(rates.size(), 4u);
    EXPECT_EQ(rates[2].title, "Faster");
    EXPECT_EQ(rates[2].multiplier, 1.25f);
    EXPECT_EQ(rates[2].preview, "Rate set faster");
    const auto& volumes = SpeechSettings::volumeOptions();
    ASSERT_EQ(volumes.size(), 8u);
    for (const auto& option : volumes) {
        // Every volume option is already a step, so snapping leaves it unchanged, and its preview
        // names the whole percentage.
        EXPECT_EQ(SpatialSpeechOutput::normalizeVolumePercentage(option.value), option.value);
        EXPECT_EQ(option.preview, "Volume " + std::to_string(int(option.value)) + " percent");
    }
    EXPECT_TRUE(shouldReopenMenu(SpeechSettingsMenuSelection::volume));
    EXPECT_FALSE(shouldReopenMenu(SpeechSettingsMenuSelection::done));
}

TEST(SpeechSettingsStoreTest, LoadsStoredValuesWithTheLegacyVolumeScale) {
    struct Case {
        std::optional<double> storedVolume;
        std::optional<double> storedRate;
        bool storeVoice;
        float volume;
        float rate;
    };
    // A stored volume from 0 to 1 is read as a fraction (0.75 becomes 75, 0.5 becomes 50, 0.0
    // becomes 25), and a larger one as a snapped percentage (1.1 becomes 25, 160 becomes 150).
    // Rates clamp to between 0.5 and 2.0. A missing volume loads as 100 and a missing rate as 1.0.
    // When any key is already stored, no default voice is picked, even though Samantha is offered.
    const std::vector<Case> cases = {
        {0.75, std::nullopt, false, 75, 1.0f}, {1.0, 1.5, false, 100, 1.5f},
        {1.1, 0.0, false, 25, 0.5f},           {0.0, 9.0, false, 25, 2.0f},
        {0.5, std::nullopt, false, 50, 1.0f},  {std::nullopt, 0.8, true, 100, 0.8f},
        {160, std::nullopt, true, 150, 1.0f},
    };
    for (const auto& c : cases) {
        auto defaults = SettingsStore::inMemory();
        if (c.storedVolume)
            defaults->setDouble("orvanta.speech.volume", *c.storedVolume);
        if (c.storedRate)
            defaults->setDouble("orvanta.speech.rateMultiplier", *c.storedRate);
        if (c.storeVoice)
            defaults->setString("orvanta.speech.voiceIdentifier", "  voice.x ");
        auto settings = SpeechSettingsStore(defaults).load({voice("v", "Samantha", "en-US")});
        EXPECT_EQ(settings.volume, c.volume) << c.storedVolume.value_or(-1);
        EXPECT_EQ(settings.rateMultiplier, c.rate);
        EXPECT_EQ(settings.voiceIdentifier,
                  c.storeVoice ? std::optional<std::string>("voice.x") : std::nullopt);
        // Loading stored values writes nothing back.
        EXPECT_EQ(defaults->doubleValue("orvanta.speech.volume"), c.storedVolume);
        EXPECT_EQ(defaults->doubleValue("orvanta.speech.rateMultiplier"), c.storedRate);
    }
}

// A volume nobody can read (edited by hand) is the default, not the quietest step.
TEST(SpeechSettingsStoreTest, AnUnreadableVolumeIsTheDefault) {
    // Non-numeric strings, including NaN, infinity, an empty string and a value with units, all
    // load as 100, as does a bool stored under the volume key.
    for (const char* stored : {"NaN", "nan", "inf", "loud", "", "12 dB"}) {
        auto defaults = SettingsStore::inMemory();
        defaults->setString("orvanta.speech.volume", stored);
        EXPECT_EQ(SpeechSettingsStore(defaults).load({}).volume, 100.0f) << stored;
    }
    auto defaults = SettingsStore::inMemory();
    defaults->setBool("orvanta.speech.volume", true);
    EXPECT_EQ(SpeechSettingsStore(defaults).load({}).volume, 100.0f);
}

TEST(SpeechSettingsStoreTest, AFirstLaunchPicksTheDefaultVoiceAndSavesAllThreeKeys) {
    auto defaults = SettingsStore::inMemory();
    // With nothing stored, load picks the preferred voice, Samantha, and saves the voice, rate and
    // volume keys. With no voices offered, it saves no voice key but still saves the volume.
    auto settings = SpeechSettingsStore(defaults).load(
        {voice("a", "Alex", "en-US"), voice("s", "Samantha", "en-US")});
    EXPECT_EQ(settings, SpeechSettings("s", 1.0f, 100));
    EXPECT_EQ(defaults->stringValue("orvanta.speech.voiceIdentifier"), "s");
    EXPECT_EQ(defaults->doubleValue("orvanta.speech.rateMultiplier"), 1.0);
    EXPECT_EQ(defaults->doubleValue("orvanta.speech.volume"), 100.0);

    auto empty = SettingsStore::inMemory();
    EXPECT_EQ(SpeechSettingsStore(empty).load({}).voiceIdentifier, std::nullopt);
    EXPECT_FALSE(empty->contains("orvanta.speech.voiceIdentifier"));
    EXPECT_TRUE(empty->contains("orvanta.speech.volume"));
}

TEST(SpeechSettingsStoreTest, SaveNormalisesAndRemovesABlankVoice) {
    auto defaults = SettingsStore::inMemory();
    SpeechSettingsStore store(defaults);
    SpeechSettings settings("x", 1, 100);
    store.save(settings);
    settings.voiceIdentifier = "  ";
    settings.rateMultiplier = 7;
    settings.volume = 180;
    // Saving a blank voice erases its key, while rate 7 clamps to 2.0 and volume 180 snaps to 200
    // before being stored.
    store.save(settings);
    EXPECT_FALSE(defaults->contains("orvanta.speech.voiceIdentifier"));
    EXPECT_EQ(defaults->doubleValue("orvanta.speech.rateMultiplier"), 2.0);
    EXPECT_EQ(defaults->doubleValue("orvanta.speech.volume"), 200.0);
}

TEST(PreferredDefaultVoiceTest, FollowsQualityThenNamesThenUSEnglish) {
    struct Case {
        const char* what;
        std::vector<SpeechVoiceDescriptor> voices;
        std::optional<std::string> expected;
    };
    // Premium quality wins over a name match. Next comes a known name, and Samantha is chosen even
    // though Alex is listed first. Names match ignoring case and accents, in any language. After
    // that a US English voice is chosen, where en_US and EN_us both count but an enhanced en-GB
    // voice does not. Voices with blank identifiers are skipped, so a French voice alone gives
    // nullopt.
    const std::vector<Case> cases = {
        {"premium beats a named voice",
         {voice("alex", "Alex", "en-US"), voice("zoe", "Zoe", "en-US", Quality::premium)},
         "zoe"},
        {"names in list order, not sort order",
         {voice("alex", "Alex", "en-US"), voice("sam", "Samantha", "en-US")},
         "sam"},
        {"names ignore case and diacritics, any language",
         {voice("us", "Fred", "en_US"), voice("gb", "sámantha", "en-GB")},
         "gb"},
        {"enhanced en-GB voices do not count as US English",
         {voice("gb", "Daniel", "en-GB", Quality::enhanced), voice("us", "Fred", "EN_us")},
         "us"},
        {"blank identifiers are not usable",
         {voice("  ", "Samantha", "en-US"), voice("x", "Xavier", "fr-FR")},
         std::nullopt},
        {"no voices", {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpeechSettings::preferredDefaultVoice(c.voices), c.expected) << c.what;
}

TEST(VoiceFilterTest, KeepsTheLocaleLanguageOrEveryVoiceAndSortsThem) {
    std::vector<SpeechVoiceDescriptor> voices = {voice("b2", "Beth", "en-GB"),
                                                 voice("m", "Medieval", "enm"),
                                                 voice("a", "anna", "en-US"),
                                                 voice("p", "Pat", "en", Quality::premium),
                                                 voice("b1", "beth", "en-AU"),
                                                 voice("u", "Una", "en-US", Quality::unknown),
                                                 voice("e", "Eve", "EN-us", Quality::enhanced)};
    // For en_US.UTF-8, voices whose language is "en" in any region or case are kept, but "enm" is
    // not. They are ordered premium, then enhanced, then default, then unknown, and by name
    // ignoring case within a tier, with the en-AU Beth ending up ahead of the en-GB one.
    EXPECT_EQ(identifiers(SpatialSpeechOutput::filteredVoices("en_US.UTF-8", voices)),
              (std::vector<std::string>{"p", "e", "a", "b1", "b2", "u"}));

    std::vector<SpeechVoiceDescriptor> english = {voice("z", "Zed", "en-US"),
                                                  voice("a", "Abe", "en-GB")};
    // When no voice matches the locale's language (fr_FR, or C), every voice is kept and sorted by
    // name.
    EXPECT_EQ(identifiers(SpatialSpeechOutput::filteredVoices("fr_FR", english)),
              (std::vector<std::string>{"a", "z"}));
    EXPECT_EQ(identifiers(SpatialSpeechOutput::filteredVoices("C", english)),
              (std::vector<std::string>{"a", "z"}));
    EXPECT_TRUE(SpatialSpeechOutput::filteredVoices("en_US", {}).empty());
}

TEST(VoiceMenuTest, SystemDefaultFirstThenTaggedTitles) {
    auto options = SpatialSpeechOutput::voiceMenuOptions(
        "en_US", {voice("ava", "Ava", "en-US", Quality::premium),
                  voice("tom", "Tom", "en-US", Quality::enhanced), voice("al", "Al", "en-US"),
                  voice("un", "Un", "en-US", Quality::unknown)});
    // The menu starts with a System Default entry that has no identifier. Premium and enhanced
    // voices get a suffix in their title, while default and unknown voices get none.
    std::vector<SpeechVoiceMenuOption> expected = {{std::nullopt, "System Default"},
                                                   {"ava", "Ava (Premium)"},
                                                   {"tom", "Tom (Enhanced)"},
                                                   {"al", "Al"},
                                                   {"un", "Un"}};
    EXPECT_EQ(options, expected);
    EXPECT_EQ(SpatialSpeechOutput::voiceMenuOptions("en_US", {}),
              (std::vector<SpeechVoiceMenuOption>{{std::nullopt, "System Default"}}));
    EXPECT_EQ(speechvoices::defaultVoiceIdentifier("en_US", {}), std::nullopt);
    // qualityFromNumber maps 0 to unknown and 3 to premium.
    EXPECT_EQ(SpeechVoiceDescriptor::qualityFromNumber(0), Quality::unknown);
    EXPECT_EQ(SpeechVoiceDescriptor::qualityFromNumber(3), Quality::premium);
}

} // namespace
} // namespace orvanta
