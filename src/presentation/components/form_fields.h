#pragma once
// The fields each container image asks for, shown in the order creation dialog under
// "Environmental Variables": passwords and tokens to start it with, its start command and, for
// a custom image, the image and the registry login. A section adds its fields to the dialog's
// form while it is shown and takes them out when it goes.

#include "presentation/components/form.h"

#include <QWidget>
#include <vector>

class FormTextField;

class ImageFieldsSection : public QWidget {
  Q_OBJECT
 public:
  ~ImageFieldsSection() override;
  FormTextField* textField(const QString& name) const;
  // The section's controls in the order Tab goes through them.
  QList<QWidget*> focusOrder() const;

 protected:
  ImageFieldsSection(Form& form, QWidget* parent);
  FormTextField* addText(const QString& name, const QString& label, bool required, bool generate, int lines = 1);
  void addCheck(const QString& name, const QString& label);

 private:
  Form& form_;
  std::vector<FormField*> fields_;
  QList<QWidget*> focusOrder_;
};

// "Ubuntu Jupyter": "Jupyter Token", "SSH Password", "Init Command", "Remember Password".
class UbuntuFields : public ImageFieldsSection {
  Q_OBJECT
 public:
  explicit UbuntuFields(Form& form, QWidget* parent = nullptr);
};

// "Jupyter Lab + VS Code" and "PyTorch": "WebUI password", "SSH Password", "Init Command",
// "Remember Password".
class JupiterFields : public ImageFieldsSection {
  Q_OBJECT
 public:
  explicit JupiterFields(Form& form, QWidget* parent = nullptr);
};

// "Hive OS": "Rig ID", "Rig Password".
class HiveFields : public ImageFieldsSection {
  Q_OBJECT
 public:
  explicit HiveFields(Form& form, QWidget* parent = nullptr);
};

// "Docker Image": "Docker Image", "SSH Password", "Username", "Access Token", "Init Command".
class DockerFields : public ImageFieldsSection {
  Q_OBJECT
 public:
  explicit DockerFields(Form& form, QWidget* parent = nullptr);
};
