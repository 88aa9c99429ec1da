// A window for tests that changes one answer of another window (the off-screen one unless given
// another): derive from it and override what the test needs (the screen, the box's answer);
// everything else is the inner window's.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/window/Window.h"

// Forwards window calls to the window it owns, so a derived test class overrides just the calls
// whose answers it wants to change. NativeHandle and BackendName are answered here instead of by
// the inner window. An override that still needs the inner answer calls the DelegatingWindow
// version, since m_inner is private. The inner window is a separate object, so calls it makes on
// itself do not reach the derived overrides.
class DelegatingWindow : public window::Window {
public:
    DelegatingWindow() : m_inner(window::CreateOffscreenWindow(window::WindowDesc{})) {}
    // Takes ownership of `inner`, which must not be null: the forwarding methods use the pointer
    // without checking it.
    explicit DelegatingWindow(std::unique_ptr<window::Window> inner) : m_inner(std::move(inner)) {}
    bool HasClipboardText() const override { return m_inner->HasClipboardText(); }
    std::string ClipboardText() const override { return m_inner->ClipboardText(); }
    void SetClipboardText(const char* text) override { m_inner->SetClipboardText(text); }
    bool PollEvent(window::Event* out) override { return m_inner->PollEvent(out); }
    void Inject(const window::Event& event) override { m_inner->Inject(event); }
    void ClientSize(int32_t* width, int32_t* height) const override { m_inner->ClientSize(width, height); }
    window::ScreenInfo Screen() const override { return m_inner->Screen(); }
    bool KeyDownNow(int32_t key) const override { return m_inner->KeyDownNow(key); }
    void CursorScreenPosition(int32_t* x, int32_t* y) const override { m_inner->CursorScreenPosition(x, y); }
    bool NumLockOn() const override { return m_inner->NumLockOn(); }
    void ToggleNumLock() override { m_inner->ToggleNumLock(); }
    void SetTitle(const char* title) override { m_inner->SetTitle(title); }
    void Show() override { m_inner->Show(); }
    void SetCursor(window::CursorShape shape) override { m_inner->SetCursor(shape); }
    window::CursorShape Cursor() const override { return m_inner->Cursor(); }
    void CaptureMouse(bool on) override { m_inner->CaptureMouse(on); }
    void SetFullscreen(bool on) override { m_inner->SetFullscreen(on); }
    bool IsFullscreen() const override { return m_inner->IsFullscreen(); }
    // Null even when the inner window has a handle, so code under test must cope without one.
    void* NativeHandle() const override { return nullptr; }
    const char* BackendName() const override { return "delegating"; }

private:
    std::unique_ptr<window::Window> m_inner;
};
