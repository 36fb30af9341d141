#pragma once
// What the two steps that show the shop's own pages share: a sizable window
// with the view over most of it and a row of buttons under it, no close command,
// and the load's prologue.

#include <QWidget>

class HtmlView;
class QPushButton;

class SiteStepWindow : public QWidget
{
    Q_OBJECT

public:
    HtmlView *WebBrowser1 = nullptr;

    void prepareClose() {}

protected:
    // viewWidth: the view's width in twips; the view spans the window's top
    SiteStepWindow(const QString &name, const QString &title, int viewWidth);

    QPushButton *addButton(const QString &caption, int left, int width);

    // Ends the program when another instance was running, then removes the
    // close command. Returns false when the program is ending.
    bool runPrologue();

    void closeEvent(QCloseEvent *event) override;
};
