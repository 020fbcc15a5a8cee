#pragma once

#include <QWidget>

struct AppContext;

// The form view: the token drop-down and the management sheet.
class CPylonView : public QWidget {
    Q_OBJECT
public:
    explicit CPylonView(AppContext& context, QWidget* parent = nullptr);

    void OnInitialUpdate();

private:
    AppContext& ctx_;
};
