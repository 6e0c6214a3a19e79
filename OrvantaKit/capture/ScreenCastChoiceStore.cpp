#include "OrvantaKit/capture/ScreenCastChoiceStore.hpp"

namespace orvanta {
namespace {

std::string orDefault(const std::optional<std::string>& text, const char* fallback) {
    return text && !text->empty() ? *text : fallback;
}

} // namespace

std::optional<ScreenCastChoiceStore::Choice> ScreenCastChoiceStore::load() const {
    auto token = userDefaults_->stringValue(restoreTokenDefaultsKey);
    if (!token || token->empty())
        return std::nullopt;
    auto selection = selections_.load();
    Choice choice{*token, unnamedApplication, unnamedWindowTitle};
    if (selection && selection->windowID == rememberedWindowID) {
        choice.applicationName = selection->applicationName;
        choice.windowTitle = selection->windowTitle;
    }
    return choice;
}

void ScreenCastChoiceStore::save(const std::string& restoreToken,
                                 const std::optional<std::string>& applicationName,
                                 const std::optional<std::string>& windowTitle) {
    selections_.save(WindowSelection{orDefault(applicationName, unnamedApplication),
                                     orDefault(windowTitle, unnamedWindowTitle),
                                     rememberedWindowID});
    userDefaults_->setString(restoreTokenDefaultsKey, restoreToken);
}

void ScreenCastChoiceStore::restoreAfterUnfinishedChoice() {
    auto selection = selections_.load();
    if (selection && selection->windowID == rememberedWindowID)
        return;
    if (auto choice = load()) {
        save(choice->restoreToken, choice->applicationName, choice->windowTitle);
        return;
    }
    if (!selection)
        return;
    userDefaults_->remove(WindowSelectionStore::applicationNameDefaultsKey);
    userDefaults_->remove(WindowSelectionStore::windowTitleDefaultsKey);
    userDefaults_->remove(WindowSelectionStore::windowIDDefaultsKey);
}

} // namespace orvanta
