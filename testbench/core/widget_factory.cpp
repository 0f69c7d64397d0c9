/*
 * Builds the bench's named, accessibly labelled controls, widens edits and drop-downs to show
 * their text, and routes button clicks through RunGuarded. An edit's width comes from the font's
 * text advance plus cursor and margins, passed through the style's sizeFromContents. That call
 * needs the protected initStyleOption, reached through LineEditOption.
 */
#include "testbench/core/widget_factory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>

#include "testbench/core/guarded_run.h"

namespace bench {

namespace {

// The style option an edit paints with (initStyleOption is protected).
struct LineEditOption : QLineEdit {
    using QLineEdit::initStyleOption;
};

// A line edit keeps this many pixels free on each side of its contents, and one pixel for
// the cursor after the text.
constexpr int kLineEditMargin = 2;

// The width at which the edit shows its text without scrolling it.
int WidthShowingText(const QLineEdit& edit) {
    // The pointer to the protected member, taken through the derived class, is called on a plain
    // QLineEdit to fill the option the style sizes with.
    QStyleOptionFrame option;
    (edit.*&LineEditOption::initStyleOption)(&option);
    const QMargins margins = edit.textMargins();
    // Example: a text advance of 80.4 rounds to 80, plus 1 for the cursor and 4 for the margins
    // gives 85 with no text margins; the style then adds its frame.
    const int contents = qRound(QFontMetricsF(edit.font()).horizontalAdvance(edit.text())) + 1 +
                         2 * kLineEditMargin + margins.left() + margins.right();
    return edit.style()
        ->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(contents, edit.height()), &edit)
        .width();
}

void KeepAtLeast(QWidget& widget, int width) {
    // Only ever raises the limits; the maximum rises too so it never stays below the minimum, e.g.
    // max 60 and width 85 give min and max 85.
    if (widget.minimumWidth() < width) widget.setMinimumWidth(width);
    if (widget.maximumWidth() < width) widget.setMaximumWidth(width);
}

}  // namespace

QPushButton* MakeButton(const QString& objectName, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setAccessibleName(text);
    return button;
}

QCheckBox* MakeCheckBox(const QString& objectName, const QString& text, bool checked,
                        QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(objectName);
    box->setAccessibleName(text);
    box->setChecked(checked);
    return box;
}

QGroupBox* MakeGroup(const QString& objectName, const QString& title, QWidget* parent) {
    auto* group = new QGroupBox(title, parent);
    group->setObjectName(objectName);
    return group;
}

QLabel* MakeLabel(const QString& objectName, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    return label;
}

QLineEdit* AddLabeledEdit(QGridLayout* grid, int row, int column, const QString& objectName,
                          const QString& label, const QString& text, int maxLength) {
    // Created without a parent; adding them to grid reparents them to the layout's widget.
    auto* edit = new QLineEdit(text);
    edit->setObjectName(objectName);
    // Zero or less leaves QLineEdit's default limit.
    if (maxLength > 0) edit->setMaxLength(maxLength);
    auto* caption = new QLabel(label);
    // The label's buddy takes focus from its mnemonic.
    caption->setBuddy(edit);
    edit->setAccessibleName(label);
    grid->addWidget(caption, row, column);
    grid->addWidget(edit, row, column + 1);
    return edit;
}

QComboBox* AddLabeledCombo(QGridLayout* grid, int row, int column, const QString& objectName,
                           const QString& label) {
    auto* combo = new QComboBox;
    combo->setObjectName(objectName);
    auto* caption = new QLabel(label);
    caption->setBuddy(combo);
    combo->setAccessibleName(label);
    grid->addWidget(caption, row, column);
    grid->addWidget(combo, row, column + 1);
    return combo;
}

void NameForAccessibility(QWidget* widget, const QString& name) { widget->setAccessibleName(name); }

void KeepTextsWhole(QWidget* root) {
    for (QLineEdit* edit : root->findChildren<QLineEdit*>()) {
        // A drop-down sizes its own line edit.
        if (qobject_cast<QComboBox*>(edit->parentWidget()) == nullptr) {
            KeepAtLeast(*edit, WidthShowingText(*edit));
        }
    }
    for (QComboBox* combo : root->findChildren<QComboBox*>()) {
        KeepAtLeast(*combo, combo->minimumSizeHint().width());
    }
}

void OnClick(QPushButton* button, BenchContext& context, std::function<void()> handler) {
    // The button is the connection's context, so the connection ends with it; context is captured
    // by reference and must outlive the button.
    QObject::connect(button, &QPushButton::clicked, button,
                     [&context, handler = std::move(handler)] { RunGuarded(context, handler); });
}

}  // namespace bench
