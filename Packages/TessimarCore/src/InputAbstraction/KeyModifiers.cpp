#include <TessimarCore/InputAbstraction/KeyModifiers.h>

#include <array>

namespace TessimarCore {
namespace {

struct Family {
    KeyModifiers generic;
    KeyModifiers sides;
};

constexpr std::array<Family, 3> families{{
    {KeyModifiers::control(), KeyModifiers::controlSides()},
    {KeyModifiers::option(), KeyModifiers::optionSides()},
    {KeyModifiers::command(), KeyModifiers::commandSides()},
}};

} // namespace

QString KeyModifiers::description() const {
    if (isEmpty())
        return QStringLiteral("none");
    QString text;
    const auto add = [&](bool present, const char16_t* part) {
        if (present)
            text += QString::fromUtf16(part);
    };
    // On Linux Right Control plays the Fn key (see X11KeyboardTranslation), so it is named as the user sees
    // it.
    add(contains(fn()), u"Right Ctrl");
    add(contains(leftControl()), u"⌃L");
    add(contains(rightControl()), u"⌃R");
    add(contains(control()) && !intersects(controlSides()), u"^");
    add(contains(leftOption()), u"⌥L");
    add(contains(rightOption()), u"⌥R");
    add(contains(option()) && !intersects(optionSides()), u"⌥");
    add(contains(leftCommand()), u"⌘L");
    add(contains(rightCommand()), u"⌘R");
    add(contains(command()) && !intersects(commandSides()), u"⌘");
    add(contains(shift()), u"⇧");
    add(contains(capsLock()), u"⇪");
    return text;
}

bool KeyModifiers::hasValidSideSpecificRepresentation() const {
    for (const Family& family : families) {
        if (intersects(family.sides) && !contains(family.generic))
            return false;
    }
    return true;
}

KeyModifiers KeyModifiers::normalizedForShortcutMatching(KeyModifiers required) const {
    KeyModifiers normalized = *this - capsLock();
    for (const Family& family : families) {
        if (!required.intersects(family.sides))
            normalized.remove(family.sides);
    }
    return normalized;
}

KeyModifiers KeyModifiers::expandedToBothSides() const {
    KeyModifiers expanded = *this;
    for (const Family& family : families) {
        if (contains(family.generic))
            expanded.insert(family.sides);
    }
    return expanded;
}

bool KeyModifiers::satisfiesSideRequirements(KeyModifiers required) const {
    if (!required.hasValidSideSpecificRepresentation())
        return false;
    for (const Family& family : families) {
        if (required.intersects(family.sides) && (*this & family.sides) != (required & family.sides))
            return false;
    }
    return true;
}

} // namespace TessimarCore
