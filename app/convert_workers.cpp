#include "app/convert_workers.h"

#include <set>
#include <string>

#include "app/convert_workers_message.h"
#include "ground/failure.h"
#include "platform/directory_lock.h"
#include "platform/files.h"
#include "platform/name_encoding.h"
#include "platform/worker_pool.h"

namespace halfcell::convert {
namespace {

// The directories the files' outputs go to, once each, by a file's output base in each. A name
// the conversion refuses at once never reaches its directory.
std::vector<std::string> SweepNear(const std::vector<Survey>& surveys,
                                   const std::vector<platform::OutputKey>& keys) {
  std::vector<std::string> near;
  std::set<std::string> swept;
  for (std::size_t i = 0; i < surveys.size(); ++i) {
    if (surveys[i].representable && swept.insert(keys[i].directory).second) {
      near.push_back(surveys[i].output_base);
    }
  }
  return near;
}

// Each directory once, under its lock as every conversion takes it, before any worker is
// forked: the workers are born knowing it was swept and what it holds.
void Sweep(const std::vector<std::string>& near) {
  for (const std::string& base : near) {
    platform::DirectoryLock::LockAndRecover(base, platform::DirectoryLock::Use::kConversion);
  }
}

std::string OnDisk(const std::string& path) {
  return platform::LocaleNamesAreUtf8() ? platform::DiskNameOf(path) : path;
}

// The directory part of a name, "" for the current directory.
std::string DirectoryOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

}  // namespace

int WorkersFor(const std::vector<Survey>& surveys, int jobs, const SerialisesRoutine& serialises) {
  if (jobs <= 1) return jobs;
  std::set<std::string> looked;
  for (const Survey& survey : surveys) {
    if (!survey.representable) continue;
    for (const std::string* name : {&survey.base, &survey.output_base}) {
      const std::string directory = DirectoryOf(OnDisk(*name));
      if (looked.insert(directory).second && serialises(directory)) return 1;
    }
  }
  return jobs;
}

void ConvertInWorkers(const std::vector<Survey>& surveys, int jobs,
                      const ConvertOneRoutine& convert, const ReportRoutine& report) {
  std::vector<std::string> bases;
  bases.reserve(surveys.size());
  for (const Survey& survey : surveys) bases.push_back(survey.output_base);
  const std::vector<platform::OutputKey> keys = platform::OutputKeys(bases, OnDisk);
  const std::vector<std::string> near = SweepNear(surveys, keys);
  Sweep(near);
  platform::PoolSetup setup;
  setup.keys.reserve(keys.size());
  for (const platform::OutputKey& key : keys) setup.keys.push_back(key.whole);
  setup.workers = jobs;
  platform::PoolWork work;
  work.run = [&](std::size_t index, bool others_wrote) {
    if (others_wrote) platform::ForgetCaseIndexes();
    return EncodeResult(convert(surveys[index]));
  };
  // The others of the pool write only other files' names; the parent says when not.
  work.begin_worker = [] { platform::KeepCaseIndexes(); };
  work.end_by_signal = [] { DiscardAllFiles(); };
  work.trusted = [](const std::string& reply) {
    return !reply.empty() && reply.back() == '\n' && reply.find('\n') == reply.size() - 1 &&
           DecodeResult(reply.substr(0, reply.size() - 1)).has_value();
  };
  work.sweep_lost = [&](std::size_t) { Sweep(near); };
  platform::RunInWorkers(setup, work, [&](std::size_t index, const platform::WorkerResult& r) {
    Result result;
    if (r.reply) {
      result = DecodeResult(r.reply->substr(0, r.reply->size() - 1)).value_or(Result{});
    } else {
      result.lost = r.lost;
    }
    report(surveys[index], result);
  });
}

}  // namespace halfcell::convert
