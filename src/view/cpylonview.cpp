/*
 * Holds a reference to the application context, which must outlive the view.
 */
#include "cpylonview.h"

#include "app/appcontext.h"

CPylonView::CPylonView(AppContext& context, QWidget* parent) : QWidget(parent), ctx_(context) {}

void CPylonView::OnInitialUpdate() {}
