import { render } from 'preact';
import '@fontsource/ibm-plex-sans-arabic/arabic-400.css';
import '@fontsource/ibm-plex-sans-arabic/latin-400.css';
import './styles.css';

function App() {
  return <main>قيمورة برو 2027</main>;
}

render(<App />, document.getElementById('app')!);
