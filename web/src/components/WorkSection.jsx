import { workView } from '../state/screen'
import { DropZone } from './DropZone'
import { ErrorPanel } from './ErrorPanel'
import { FileCard } from './FileCard'
import { ProcessingView } from './ProcessingView'
import { ResultPanel } from './ResultPanel'

// At most one of the drop zone, the file card, the progress panel and the result panel, and the
// error panel below it while there is an error text. `run` is the screen's run (state/screen.js).
export function WorkSection({
  run,
  isDragActive,
  onSelectFile,
  onRemoveFile,
  onReset,
  options,
  onOptionChange,
  hasApiKey,
  onStart,
  onSaveOutput,
}) {
  const views = {
    dropZone: () => <DropZone isDragActive={isDragActive} onSelectFile={onSelectFile} />,
    fileCard: () => (
      <FileCard
        fileName={run.fileName}
        options={options}
        onOptionChange={onOptionChange}
        onRemove={onRemoveFile}
        onStart={onStart}
        hasApiKey={hasApiKey}
      />
    ),
    progress: () => <ProcessingView progress={run.progress} message={run.progressMessage} />,
    result: () => <ResultPanel result={run.result} onSave={onSaveOutput} onReset={onReset} />,
  }
  const view = workView(run)

  return (
    <section>
      {view && views[view]()}
      {run.errorMsg !== '' && <ErrorPanel message={run.errorMsg} onRetry={onReset} />}
    </section>
  )
}
