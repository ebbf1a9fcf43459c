#pragma once
// What the storage kill writer writes, step by step, and what the stored state must be after any
// number of steps. Both the writer (which performs each step through the program's storage code)
// and the test (which replays the steps on this model to know what the file may hold) use it.

#include <QString>
#include <algorithm>
#include <vector>

namespace storage_kill {

struct Template {
  QString name, image, sshPassword, jupyterToken;
  bool operator==(const Template&) const = default;
};

struct Worker {
  QString id, name;
  bool operator==(const Worker&) const = default;
};

// A worker's password follows from its id, so it can be checked whatever step the file is at.
inline QString workerPassword(const QString& id) { return QStringLiteral("pw-") + id; }

struct Model {
  QString farmId;
  std::vector<QString> watch, black;
  std::vector<Template> templates;
  std::vector<Worker> workers;
  bool operator==(const Model&) const = default;
};

struct Step {
  enum Kind { FarmId, WatchAdd, WatchRemove, BlackAdd, BlackRemove, TemplateSave, TemplateRemove, WorkersAppend, WorkerDelete };
  Kind kind;
  QString what;      // the rig, template name, worker id or farm id
  Template saved;    // TemplateSave
  std::vector<Worker> added;  // WorkersAppend
};

// Step k (from 1) of the writer, given the state after step k-1. Every step changes the state.
inline Step plan(long k, const Model& m) {
  const QString n = QString::number(k);
  switch (k % 8) {
    case 0: return {Step::FarmId, QStringLiteral("farm-") + n, {}, {}};
    case 2:
      if (m.watch.size() > 3) return {Step::WatchRemove, m.watch.front(), {}, {}};
      [[fallthrough]];
    case 1: return {Step::WatchAdd, QStringLiteral("rig-") + n, {}, {}};
    case 4:
      if (m.black.size() > 3) return {Step::BlackRemove, m.black.front(), {}, {}};
      [[fallthrough]];
    case 3: return {Step::BlackAdd, QStringLiteral("rig-") + n, {}, {}};
    case 5: {
      const QString name = QStringLiteral("tpl-") + QString::number((k / 8) % 3);
      const bool stored = std::any_of(m.templates.begin(), m.templates.end(), [&](const Template& t) { return t.name == name; });
      if (stored && (k / 8) % 5 == 4) return {Step::TemplateRemove, name, {}, {}};
      return {Step::TemplateSave, name,
              Template{name, QStringLiteral("img-") + n, QStringLiteral("ssh-") + n, QStringLiteral("jt-") + n}, {}};
    }
    case 7:
      if (m.workers.size() > 4) return {Step::WorkerDelete, m.workers.front().id, {}, {}};
      [[fallthrough]];
    default:
      return {Step::WorkersAppend, {}, {},
              {Worker{QStringLiteral("wk-%1-a").arg(n), QStringLiteral("worker %1 a").arg(n)},
               Worker{QStringLiteral("wk-%1-b").arg(n), QStringLiteral("worker %1 b").arg(n)}}};
  }
}

inline void apply(const Step& step, Model& m) {
  const auto drop = [&](std::vector<QString>& list) { list.erase(std::remove(list.begin(), list.end(), step.what), list.end()); };
  switch (step.kind) {
    case Step::FarmId: m.farmId = step.what; break;
    case Step::WatchAdd: m.watch.push_back(step.what); break;
    case Step::WatchRemove: drop(m.watch); break;
    case Step::BlackAdd: m.black.push_back(step.what); break;
    case Step::BlackRemove: drop(m.black); break;
    case Step::TemplateSave: {
      auto it = std::find_if(m.templates.begin(), m.templates.end(), [&](const Template& t) { return t.name == step.what; });
      if (it != m.templates.end()) *it = step.saved;
      else m.templates.push_back(step.saved);
      break;
    }
    case Step::TemplateRemove:
      m.templates.erase(std::find_if(m.templates.begin(), m.templates.end(), [&](const Template& t) { return t.name == step.what; }));
      break;
    case Step::WorkersAppend: m.workers.insert(m.workers.end(), step.added.begin(), step.added.end()); break;
    case Step::WorkerDelete:
      m.workers.erase(std::remove_if(m.workers.begin(), m.workers.end(), [&](const Worker& w) { return w.id == step.what; }),
                      m.workers.end());
      break;
  }
}

// The states after 0, 1, 2, … steps, computed once each.
class History {
 public:
  const Model& at(long k) {
    while (long(states_.size()) <= k) {
      Model next = states_.back();
      apply(plan(long(states_.size()), next), next);
      states_.push_back(std::move(next));
    }
    return states_[std::size_t(k)];
  }

 private:
  std::vector<Model> states_{Model{}};
};

}  // namespace storage_kill
