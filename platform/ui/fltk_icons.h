#pragma once

#include <memory>

#include <FL/Fl_RGB_Image.H>

namespace Platform::Ui {

// Icon 128, the updater's window icon: a white arrow into a tray on a blue disc,
// drawn at `size` × `size` pixels with antialiased edges.
std::unique_ptr<Fl_RGB_Image> MakeAppIcon(int size);

enum class BadgeKind { Question, Error };

// The message boxes' badges: a blue disc (its "?" is drawn as text over it) or
// a red disc with a white cross.
std::unique_ptr<Fl_RGB_Image> MakeBadge(int size, BadgeKind kind);

}  // namespace Platform::Ui
