/*
 * Turns the compact rows of a picture table into the flat list of pictures to paint. bundleRows
 * chooses the table by name, and expand walks it in order, filling one Picture with the fields a
 * row's states share and then pushing a copy for each state. The suffix in a picture's name and
 * its state number are set separately, so the two can differ.
 */
#include "PictureTable.h"

namespace kpics {

namespace {

// Replaces the first "%1" only. A pattern without it comes back unchanged, so a row with several
// states would then give the same name more than once.
std::string withSuffix(const char* pattern, const std::string& suffix)
{
    std::string name(pattern);
    const auto at = name.find("%1");
    if (at != std::string::npos)
        name.replace(at, 2, suffix);
    return name;
}

}  // namespace

const std::vector<PictureRow>& bundleRows(const std::string& bundle)
{
    static const std::vector<PictureRow> none;
    if (bundle == "kesta")
        return kestaRows();
    if (bundle == "lensbench")
        return lensbenchRows();
    return none;
}

std::vector<Picture> expand(const std::vector<PictureRow>& rows)
{
    std::vector<Picture> out;
    for (const PictureRow& r : rows) {
        Picture p;
        p.width = r.width;
        p.height = r.height;
        p.kind = r.kind;
        p.tone = r.tone;
        p.glyph = r.glyph;
        // Rows may hold null here, as lensbench's keys do for the caption, and a std::string must
        // not be built from a null pointer.
        p.text = r.text ? r.text : "";
        p.caption = r.caption ? r.caption : "";
        p.buttons = r.buttons;
        p.sizeGroup = r.sizeGroup ? r.sizeGroup : "";
        p.trackTop = r.trackTop;
        switch (r.states) {
        case States::Single:
        case States::Pressed:
        case States::Disabled:
            // Pressed and Disabled rows force state 2 or 3 and ignore the row's own state field;
            // Single passes that field on, 0 unless the row sets it.
            p.state = r.states == States::Pressed ? 2 : r.states == States::Disabled ? 3 : r.state;
            p.name = r.name;
            out.push_back(p);
            break;
        case States::Numbered:
        case States::Toggle:
        case States::QuietToggle: {
            const int last = r.states == States::Toggle ? 5 : r.states == States::QuietToggle ? 4 : 3;
            for (int s = 1; s <= last; ++s) {
                // The fourth picture is painted as state 3 but keeps the suffix 4, so two names
                // share one look.
                p.state = r.states == States::QuietToggle && s == 4 ? 3 : s;
                p.name = withSuffix(r.name, std::to_string(s));
                out.push_back(p);
            }
            break;
        }
        case States::Choice: {
            static const int faces[3] = {4, 1, 3};  // the "on" look, a normal tile, disabled
            for (int s = 1; s <= 3; ++s) {
                p.state = faces[s - 1];
                // p is reused from pass to pass, so the tone is set each time: picture 2 is state
                // 1 in Secondary, whatever the row's tone.
                p.tone = s == 1 ? r.tone : Tone::Secondary;
                p.name = withSuffix(r.name, std::to_string(s));
                out.push_back(p);
            }
            break;
        }
        case States::Pressable:
        case States::Latching: {
            // Numbered from 1 in the name; the third and fourth pictures are the "on" faces.
            static const int faces[4] = {1, 2, 4, 5};
            // For "UI/shift-%1.png" the loop reaches 4 and "UI/shift-3.png" gets state 4; a
            // Pressable row stops after states 1 and 2.
            const int count = r.states == States::Latching ? 4 : 2;
            for (int s = 1; s <= count; ++s) {
                p.state = faces[s - 1];
                p.name = withSuffix(r.name, std::to_string(s));
                out.push_back(p);
            }
            break;
        }
        case States::OnOff:
            p.state = 1;
            p.name = withSuffix(r.name, "on");
            out.push_back(p);
            p.state = 2;
            p.name = withSuffix(r.name, "off");
            out.push_back(p);
            break;
        }
    }
    return out;
}

}  // namespace kpics
