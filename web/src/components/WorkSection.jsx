import { DropZone } from './DropZone'
import { ErrorPanel } from './ErrorPanel'
import { FileCard } from './FileCard'
import { ProcessingView } from './ProcessingView'
import { ResultPanel } from './ResultPanel'

// At most one of the drop zone, the file card, the progress panel and the result panel, and the
// error panel below it while there is an error text.
export function WorkSection({ processor, options, onOptionChange, hasApiKey, onStart, onSaveOutput }) {
  const { status, file, result, errorMsg } = processor
  let view = null
  if (status === 'idle' && !file)
    view = <DropZone isDragActive={processor.isDragActive} onSelectFile={processor.handleSelectFile} />
  else if (status === 'idle')
    view = (
      <FileCard
        fileName={processor.fileName}
        options={options}
        onOptionChange={onOptionChange}
        onRemove={() => processor.setFile(null)}
        onStart={onStart}
        hasApiKey={hasApiKey}
      />
    )
  else if (status === 'processing')
    view = <ProcessingView progress={processor.progress} message={processor.progressMessage} />
  else if (status === 'done' && result)
    view = <ResultPanel result={result} onSave={onSaveOutput} onReset={processor.reset} />

  return (
    <section>
      {view}
      {errorMsg !== '' && <ErrorPanel message={errorMsg} onRetry={processor.reset} />}
    </section>
  )
}
