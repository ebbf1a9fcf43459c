/*
 * Assembles the rent dialog from three parts and passes its calls on to them. The templates work
 * on the form, and the sending works on both, so the parts are built in that order. The button is
 * wired to submit() before the first price reading starts, and that reading needs all three parts,
 * so it comes last.
 */
#include "presentation/screens/gpu_tab/add_order_dialog.h"

#include "presentation/screens/gpu_tab/add_order_sending.h"
#include "presentation/screens/gpu_tab/add_order_templates.h"

#include <QPushButton>
#include <QVBoxLayout>

AddOrderDialog::AddOrderDialog(GridRow row, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("orderDialog"));
  setWindowTitle(QStringLiteral("Rent a server"));
  resize(500, 750);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  form_ = new AddOrderForm(std::move(row), this);
  outer->addWidget(form_);
  templates_ = new AddOrderTemplates(*form_, this);
  sending_ = new AddOrderSending(*form_, *templates_, this);
  connect(form_->createButton(), &QPushButton::clicked, this, [this] { _submit(); });
  sending_->readPrice();
}

AddOrderDialog::~AddOrderDialog() = default;

QCoro::Task<void> AddOrderDialog::_submit() { return sending_->submit(); }

bool AddOrderDialog::placed() const { return sending_->placed(); }
bool AddOrderDialog::priceRead() const { return sending_->priceRead(); }
bool AddOrderDialog::busy() const { return sending_->busy(); }
std::optional<QString> AddOrderDialog::currentTemplateName() const { return templates_->current(); }
