#pragma once

#include <QStyledItemDelegate>

// Draws items as usual, each exactly the given number of pixels high.
class FixedItemHeight : public QStyledItemDelegate {
public:
    FixedItemHeight(int height, QObject *parent) : QStyledItemDelegate(parent), height_(height) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(height_);
        return size;
    }

private:
    int height_;
};
