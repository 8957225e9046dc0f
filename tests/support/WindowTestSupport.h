#pragma once

// Helpers for tests that drive real windows: the asynchronous alert windows
// found through the modal component manager, clicks and keys delivered
// through a window's peer as the display would, and PNG snapshots.

#include "tests/support/MessagePump.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

#include <optional>

namespace MN::test
{

/** The topmost modal alert window, or null. */
inline juce::AlertWindow* modalAlert()
{
    return dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
}

/** Waits for the topmost modal alert to be one with this title, on screen. */
inline juce::AlertWindow* waitForAlertNamed (const juce::String& name, int timeoutMs = 3000)
{
    juce::AlertWindow* found = nullptr;
    waitFor ([&] {
        found = modalAlert();
        return found != nullptr && found->getName() == name && found->isShowing();
    }, timeoutMs);
    return found != nullptr && found->getName() == name ? found : nullptr;
}

/** Every alert window on the desktop that is showing. */
inline juce::Array<juce::AlertWindow*> showingAlerts()
{
    juce::Array<juce::AlertWindow*> alerts;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)); alert != nullptr && alert->isShowing())
            alerts.add (alert);
    return alerts;
}

/** Ends every modal alert (result 0), giving each one's callback its turn. */
inline void dismissAlerts()
{
    for (int guard = 0; guard < 20; ++guard)
    {
        auto* alert = modalAlert();
        if (alert == nullptr)
            break;
        alert->exitModalState (0);
        pumpFor (20);
    }
}

/** The message an alert shows ("title. message" is its accessible description). */
inline juce::String alertMessage (const juce::AlertWindow& alert)
{
    return alert.getDescription().fromFirstOccurrenceOf (alert.getName() + ". ", false, false);
}

/** The texts of an alert's text blocks, in order. */
inline juce::StringArray alertTextBlocks (const juce::AlertWindow& alert)
{
    juce::StringArray blocks;
    for (auto* child : alert.getChildren())
        if (auto* text = dynamic_cast<juce::TextEditor*> (child); text != nullptr && text->isReadOnly())
            blocks.add (text->getText());
    return blocks;
}

inline juce::Button* findButton (juce::Component& window, const juce::String& text)
{
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

/** Clicks a button by its text (asynchronously, as JUCE's own clicks). */
inline void pressButton (juce::Component& window, const juce::String& text)
{
    if (auto* button = findButton (window, text))
        return button->triggerClick();
    ADD_FAILURE() << "no button " << text;
}

/** A left click at a point of target (its centre by default), delivered
    through its window's peer: the component under the point gets it, and a
    modal window elsewhere blocks it, as on the display. */
inline void clickOn (juce::Component& target, std::optional<juce::Point<int>> where = std::nullopt)
{
    auto* peer = target.getPeer();
    if (peer == nullptr)
    {
        ADD_FAILURE() << "not on the desktop: " << target.getName();
        return;
    }
    const auto local = where.value_or (target.getLocalBounds().getCentre());
    const auto position = peer->getComponent().getLocalPoint (&target, local).toFloat();
    static juce::int64 time = juce::Time::currentTimeMillis();
    time += 1000; // never a double click
    const auto type = juce::MouseInputSource::InputSourceType::mouse;
    const auto pressure = juce::MouseInputSource::defaultPressure;
    const auto orientation = juce::MouseInputSource::defaultOrientation;
    peer->handleMouseEvent (type, position, juce::ModifierKeys(), pressure, orientation, time);
    peer->handleMouseEvent (type, position, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), pressure, orientation, time + 10);
    peer->handleMouseEvent (type, position, juce::ModifierKeys(), pressure, orientation, time + 20);
    pumpMessages();
}

/** A key press delivered through the window's peer (to the focused or modal component). */
inline void pressKey (juce::Component& window, const juce::KeyPress& key)
{
    if (auto* peer = window.getPeer())
        peer->handleKeyPress (key);
    else
        ADD_FAILURE() << "not on the desktop: " << window.getName();
    pumpMessages();
}

/** Writes what the component paints into the snapshot folder as name.png. */
inline void writeSnapshot (juce::Component& window, const juce::String& name)
{
    const juce::File folder (VEVIDOVE_SNAPSHOT_DIR);
    folder.createDirectory();
    const auto image = window.createComponentSnapshot (window.getLocalBounds());
    juce::FileOutputStream out (folder.getChildFile (name + ".png"));
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (image, out);
}

} // namespace MN::test
