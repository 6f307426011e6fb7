#pragma once

#include <QListWidget>

// A list box as the operator knows it: a click selects the line under the pointer, and the
// selection stays until the program clears the list. A click on the blank part below the lines,
// or a ctrl+click on the selected line, leaves it selected (Qt's list would drop it).
class TListBox : public QListWidget {
public:
    using QListWidget::QListWidget;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
};
