#pragma once
// Whether the texts of the screens show whole: every widget with a text (labels, buttons,
// group-box titles, fields, list and table items) measured with the widget's own font
// metrics against the rectangle the widget lays it out in, and the texts a screen paints
// itself (reported by the screens' text watcher, see app/ScreenText.h).
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QCheckBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTableWidget>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextEdit>

#include <QtMath>

#include <tuple>
#include <vector>

namespace fit {

// Whether `text`, laid out with `flags` (Qt::Alignment and Qt::TextFlag) in `box` by a font
// with the metrics `fm`, shows whole: every line as wide as it is, and the ink of the lines
// inside the box. Line spacing is not ink: a 16-pixel font (19-pixel line) shows whole in
// the 17-pixel header line, as no glyph of a header text reaches the top of its line.
// Word-wrapped texts: all wrapped lines, line spacing included, inside the box.
inline bool textFits(const QFontMetrics& fm, const QRect& box, int flags, const QString& text)
{
    if (text.isEmpty())
        return true;
    const QRect laid = fm.boundingRect(box, flags, text);  // as QPainter::drawText lays it out
    if (laid.width() > box.width())
        return false;
    if (flags & Qt::TextWordWrap)
        return laid.top() >= box.top() && laid.bottom() <= box.bottom();
    const QStringList lines = text.split(QLatin1Char('\n'));
    const int inkTop = laid.top() + fm.ascent() + fm.tightBoundingRect(lines.first()).top();
    const int inkBottom = laid.top() + laid.height() - fm.descent() + fm.tightBoundingRect(lines.last()).bottom();
    return inkTop >= box.top() && inkBottom <= box.bottom();
}

// One text that does not show whole.
struct Cut {
    QString where;  // "Class OBJECT_NAME" or "Class painted x,y wxh"
    QString text;
    QString need;   // what the text takes against what it has
    bool operator<(const Cut& o) const { return std::tie(where, text) < std::tie(o.where, o.text); }
};

inline QString describe(const QWidget* w)
{
    return QString::fromLatin1(w->metaObject()->className()) + ' ' + w->objectName();
}

inline QString sizes(const QFontMetrics& fm, const QRect& box, int flags, const QString& text)
{
    const QRect laid = fm.boundingRect(box, flags, text);
    return QStringLiteral("%1x%2 in %3x%4").arg(laid.width()).arg(laid.height()).arg(box.width()).arg(box.height());
}

inline void check(std::vector<Cut>& cuts, const QString& where, const QFontMetrics& fm, const QRect& box, int flags,
                  const QString& text)
{
    if (!textFits(fm, box, flags, text))
        cuts.push_back({where, text, sizes(fm, box, flags, text)});
}

// Texts of item views: the item's rectangle less the style's text margins.
inline void checkItem(std::vector<Cut>& cuts, const QAbstractItemView* view, const QString& where, const QRect& rect,
                      const QFont& font, int align, const QString& text)
{
    if (!rect.intersects(view->viewport()->rect()))
        return;  // scrolled out of sight
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    check(cuts, where, QFontMetrics(font), rect.adjusted(margin, 0, -margin, 0), align, text);
}

// An item draws with its own font when it has one, else with the view's.
template <class Item>
QFont itemFont(const Item* item, const QWidget* view)
{
    return item->data(Qt::FontRole).isValid() ? item->font() : view->font();
}

template <class Item>
int itemAlignment(const Item* item)
{
    return item->textAlignment() ? item->textAlignment() : int(Qt::AlignLeft | Qt::AlignVCenter);
}

inline void checkWidget(std::vector<Cut>& cuts, QWidget* w)
{
    QStyle* style = w->style();
    const QFontMetrics fm = w->fontMetrics();
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->text().isEmpty() || Qt::mightBeRichText(label->text()))
            return;
        // QLabel's own layout: margin, then the indent on the aligned side.
        const int m = label->margin();
        QRect cr = label->contentsRect().adjusted(m, m, -m, -m);
        int indent = label->indent();
        if (indent < 0 && label->frameWidth())
            indent = fm.horizontalAdvance(QLatin1Char('x')) / 2 - m;
        const Qt::Alignment align = label->alignment();
        if (indent > 0) {
            if (align & Qt::AlignLeft)
                cr.setLeft(cr.left() + indent);
            if (align & Qt::AlignRight)
                cr.setRight(cr.right() - indent);
            if (align & Qt::AlignTop)
                cr.setTop(cr.top() + indent);
            if (align & Qt::AlignBottom)
                cr.setBottom(cr.bottom() - indent);
        }
        const int flags = int(align) | (label->wordWrap() ? Qt::TextWordWrap : 0);
        check(cuts, describe(w), fm, cr, flags, label->text());
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (button->text().isEmpty())
            return;
        QStyleOptionButton opt;
        opt.initFrom(button);
        opt.text = button->text();
        opt.icon = button->icon();
        opt.iconSize = button->iconSize();
        QRect cr;
        int flags = Qt::AlignCenter;
        if (qobject_cast<QRadioButton*>(w)) {
            cr = style->subElementRect(QStyle::SE_RadioButtonContents, &opt, w);
            flags = Qt::AlignLeft | Qt::AlignVCenter;
        } else if (qobject_cast<QCheckBox*>(w)) {
            cr = style->subElementRect(QStyle::SE_CheckBoxContents, &opt, w);
            flags = Qt::AlignLeft | Qt::AlignVCenter;
        } else {
            cr = style->subElementRect(QStyle::SE_PushButtonContents, &opt, w);
        }
        check(cuts, describe(w), fm, cr, flags, button->text());
    } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
        if (box->title().isEmpty())
            return;
        QStyleOptionGroupBox opt;
        opt.initFrom(box);
        opt.text = box->title();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        opt.textAlignment = box->alignment();
        const QRect label = style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, box);
        const QRect room = box->rect().intersected(QRect(label.left(), label.top(), box->width(), label.height()));
        check(cuts, describe(w), fm, room, Qt::AlignLeft | Qt::AlignVCenter, box->title());
    } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
        QStyleOptionFrame opt;
        opt.initFrom(line);
        opt.lineWidth = line->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, line) : 0;
        const QRect cr = style->subElementRect(QStyle::SE_LineEditContents, &opt, line).adjusted(2, 1, -2, -1);
        check(cuts, describe(w), fm, cr, int(line->alignment()), line->text());
    } else if (auto* edit = qobject_cast<QTextEdit*>(w)) {
        const QString text = edit->toPlainText();
        if (text.isEmpty())
            return;
        const QSize room = edit->viewport()->size();
        if (edit->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
            // A field: one line inside the document's margins, its ink inside the viewport.
            const QTextFrameFormat f = edit->document()->rootFrame()->frameFormat();
            const int left = qRound(f.leftMargin()), right = qRound(f.rightMargin()), top = qRound(f.topMargin());
            // Without wrapping the line may run into the right margin; with it, it breaks there.
            const int width = room.width() - left - (edit->lineWrapMode() == QTextEdit::NoWrap ? 0 : right);
            check(cuts, describe(w), fm, QRect(left, top, width, room.height() - top), Qt::AlignLeft | Qt::AlignTop,
                  text);
            return;
        }
        // A log with a scroll bar grows downwards; its lines wrap inside the viewport.
        const qreal need = edit->document()->idealWidth();
        if (need > room.width())
            cuts.push_back({describe(w), text, QStringLiteral("%1 wide in %2").arg(qCeil(need)).arg(room.width())});
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.editable = combo->isEditable();
        const QRect cr = style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
        check(cuts, describe(w), fm, cr, Qt::AlignLeft | Qt::AlignVCenter, combo->currentText());
    } else if (auto* table = qobject_cast<QTableWidget*>(w)) {
        for (int r = 0; r < table->rowCount(); ++r)
            for (int c = 0; c < table->columnCount(); ++c)
                if (const QTableWidgetItem* item = table->item(r, c))
                    checkItem(cuts, table, describe(w) + QStringLiteral(" column %1").arg(c),
                              table->visualItemRect(item), itemFont(item, table), itemAlignment(item), item->text());
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
        for (int i = 0; i < list->count(); ++i) {
            const QListWidgetItem* item = list->item(i);
            checkItem(cuts, list, describe(w), list->visualItemRect(item), itemFont(item, list), itemAlignment(item),
                      item->text());
        }
    }
}

// Whether some of `w` lies inside every one of its parents (lensbench keeps widgets at x 800,
// outside its 800-pixel window).
inline bool insideParents(const QWidget* w)
{
    QRect r = w->rect();
    for (; w->parentWidget() && !w->isWindow(); w = w->parentWidget()) {
        r = r.translated(w->pos()) & w->parentWidget()->rect();
        if (r.isEmpty())
            return false;
    }
    return true;
}

// The texts of every widget that shows on screen now.
inline std::vector<Cut> widgetCuts()
{
    std::vector<Cut> cuts;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        checkWidget(cuts, top);
        for (QWidget* w : top->findChildren<QWidget*>())
            if (w->isVisible() && insideParents(w))
                checkWidget(cuts, w);
    }
    return cuts;
}

}  // namespace fit
