// The one place that chooses the desktop, from a table of backends it is given.

#include "platform/DesktopChoice.h"

#include <optional>
#include <utility>

TDesktopChoice ChooseDesktop(std::span<const TBackend> backends, const std::string& forced) {
    // A build with one desktop has nothing to choose.
    if (!forced.empty() && backends.size() > 1) {
        std::string names;
        for (const TBackend& backend : backends) {
            if (forced == backend.Name) {
                TOpenedDesktop opened = backend.Open();
                if (opened.Desktop) return {std::move(opened.Desktop), ""};
                return {nullptr, !opened.Failure.empty() ? opened.Failure : "cannot connect to " + backend.Display()};
            }
            names += (names.empty() ? "" : " or ") + Quoted(backend.Name);
        }
        return {nullptr, "GRELIN_BACKEND is " + Quoted(forced) + "; it takes " + names};
    }
    std::string passedOver;
    const auto tryBackend = [&](const TBackend& backend) -> std::optional<TDesktopChoice> {
        TOpenedDesktop opened = backend.Open();
        if (!opened.Failure.empty()) return TDesktopChoice{nullptr, opened.Failure};
        if (opened.Desktop) {
            return TDesktopChoice{std::move(opened.Desktop), passedOver.empty() ? "" : passedOver + "; using " + backend.Display()};
        }
        passedOver += (passedOver.empty() ? "cannot connect to " : "; nor to ") + backend.Display();
        return std::nullopt;
    };
    for (const TBackend& backend : backends) {
        if (!backend.InSession()) continue;
        if (std::optional<TDesktopChoice> choice = tryBackend(backend)) return std::move(*choice);
    }
    // Nothing passed over means no desktop of the session was tried.
    if (passedOver.empty() && !backends.empty()) {
        if (std::optional<TDesktopChoice> choice = tryBackend(backends.back())) return std::move(*choice);
    }
    return {nullptr, passedOver};
}
