#!/usr/bin/env bash
# Rebuilds the six embedded models from nothing: synthesises the audio, runs the reference circuits,
# trains the six networks stage by stage as the recipe says, exports them to Resources/models/, and
# writes the C++ cross-check fixtures, the report and the plots.
#
#   tools/models/rebuild_all.sh
#
# The recipe is tools/models/recipe/: one file per training stage, run in name order, each holding a
# line of train.py arguments per model; the first stage starts from nothing, later ones continue
# (--resume). level-trims.json calibrates each circuit's output level in the training targets.
#
# Environment: QM_TRAIN_JOBS (default 6, trainings at a time), QM_RECIPE (default the recipe folder
# beside this script), QM_MODELS_BUILD (scratch folder, default build/models). About 1 h 55 min on
# 8 cores in all.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
# Debian's interpreter: it is the one that sees Debian's torch, numpy, scipy and matplotlib.
PYTHON=/usr/bin/python3
JOBS="${QM_TRAIN_JOBS:-6}"
RECIPE="$(cd "${QM_RECIPE:-$HERE/recipe}" && pwd)"
export QM_MODELS_BUILD="${QM_MODELS_BUILD:-$ROOT/build/models}"

source "$ROOT/scripts/common.sh"
qm_install_packages gcc python3-torch python3-numpy python3-scipy python3-matplotlib libopenblas0-pthread

LOGS="$QM_MODELS_BUILD/logs"
mkdir -p "$LOGS"

echo "== synthesising audio and running the reference circuits"
"$PYTHON" "$HERE/prepare.py"

# The training logs describe the committed models: a rebuild starts them afresh.
rm -rf "$HERE/reports/training"

TRAINED="$QM_MODELS_BUILD/trained"
export PYTHON HERE LOGS TRAINED
# Paths inside the recipe (the level trims) are relative to this folder.
cd "$HERE"
first=1
for stage in "$RECIPE"/[0-9]*.txt; do
    STAGE_NAME="$(basename "$stage" .txt)"
    STAGE_NAME="${STAGE_NAME#*-}"
    # The first stage's logs sit at the top of reports/training, each later stage's in a folder of its own.
    if [ "$first" = 1 ]; then STAGE_LOG_DIR="$HERE/reports/training"; else STAGE_LOG_DIR="$HERE/reports/training/$STAGE_NAME"; fi
    first=0
    export STAGE_NAME STAGE_LOG_DIR
    echo "== stage $STAGE_NAME ($stage, up to $JOBS at a time)"
    grep -v -e '^#' -e '^[[:space:]]*$' "$stage" | xargs -P "$JOBS" -L 1 bash -c \
        'set -o pipefail; "$PYTHON" "$HERE/train.py" "$0" "$@" --out "$TRAINED" --log-dir "$STAGE_LOG_DIR" 2>&1 | tee "$LOGS/$STAGE_NAME$0.log"'
done

# Trained models land beside the build first (each run keeps its best so far there) and replace the
# committed ones only when all six are done.
cp "$TRAINED"/{t,p1,p2,t_overdrive,p1_overdrive,p2_overdrive}.json "$ROOT/Resources/models/"

echo "== fixtures, report and plots"
"$PYTHON" "$HERE/fixtures.py"
"$PYTHON" "$HERE/report.py" --level-trims "$RECIPE/level-trims.json"
"$PYTHON" "$HERE/plots.py" --models "$ROOT/Resources/models"
echo "== done: Resources/models/*.json, tests/model/fixtures/embedded/, tools/models/reports/, tools/models/plots/"
