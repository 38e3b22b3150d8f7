#pragma once

#include <QFontMetrics>
#include <QString>
#include <QStringList>

#include <vector>

namespace KIVNS {

// A shortened form of a camera's name in a cell's header.
struct NameForm {
    QString text;
    // Characters of the name it keeps.
    int kept = 0;
    // No other cell shown can read alike, whatever form its title takes.
    bool distinct = true;
    // Characters kept of the start of the part after the shared start (0:
    // the form is an ellipsis and the name's end; -1: the whole name), and
    // of the name's end.
    int head = -1;
    int tail = 0;
};

// The header line of a view cell: its camera's name (or the cell's), the
// size of the frames shown, and the camera's state or the frames' rate;
// each part may be empty but the name.
//
// A title too long for its room gives up its frame size first, then the
// start its name shares with the names of the other cells of its kind shown
// (cameras' or empty cells'), from its beginning, then characters of the
// rest of the name, in its middle and keeping its end longest: a form of the
// name that no other cell, of either kind, can show is taken before any that
// one could; the state or the rate stays whole.
// The header takes a second line (the frame size and the state or rate) or
// a third (the name under the buttons) where one line does not hold a form
// of the name that tells the camera apart beside the widest state or rate.
class CellTitle {
public:
    QString name;
    QString size;
    QString status;
    // The names of the cells of this one's kind the layout shows, this one
    // among them: its cameras' for a cell with a camera, else the empty
    // cells'.
    QStringList shown;
    // The names of the layout's cells of the other kind, whose start its
    // cells share among themselves.
    QStringList otherKind;

    QString whole() const;
    // What `room` pixels hold of the title on one line.
    QString fitted(const QFontMetrics& metrics, int room) const;
    // The header's lines: `lines` of them (1 to 3), the first `beside`
    // pixels wide (beside the buttons), the others `full`. Two lines: the
    // name, then the frame size and the state or rate; three: nothing beside
    // the buttons, the name, then the rest.
    QStringList laidOut(const QFontMetrics& metrics, int lines, int beside, int full) const;
    // The fewest lines (1 to 3) that hold a form of the name that tells the
    // camera apart with a state or rate `statusWidth` pixels wide, or this
    // title's own if wider (0 for a cell that never has one); a legible form
    // (the part after the shared start whole, or else four characters of
    // it) on more lines before an illegible one on fewer.
    int linesNeeded(const QFontMetrics& metrics, int beside, int full, int statusWidth) const;

    // The forms of the name, in the order they are tried: the whole name,
    // without ever more of the start it shares with the other names shown,
    // then with ever fewer characters of the rest.
    std::vector<NameForm> nameForms() const;
    // Characters at the start of every name of `names`; none when fewer than
    // two, and at most all but the last character of the shortest.
    static int sharedStart(const QStringList& names);

private:
    // nameForms() as what each keeps, without its text or `distinct`: made
    // and judged as needed.
    std::vector<NameForm> unjudgedForms() const;
    // The name's longest form that `room` pixels hold, one that tells the
    // camera apart before any other.
    QString nameLine(const QFontMetrics& metrics, int room, const std::vector<NameForm>& forms) const;
    // The frame size and the state or rate, or what of it `room` holds.
    QString detailLine(const QFontMetrics& metrics, int room) const;
};

} // namespace KIVNS
