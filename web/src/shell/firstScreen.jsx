import { renderToString } from 'react-dom/server'
import { FfmpegGate } from '../components/FfmpegGate'

// The markup of the page's first render, for the page shell to show before the script has run:
// the FFmpeg gate in its plain variant, while the first check has not answered. The build puts
// it into index.html's root element (vite.config.js), and the script takes it over as it stands.
export function firstScreenMarkup() {
  return renderToString(<FfmpegGate installing={false} error={null} />)
}
