import { render } from 'preact';
import { setBridge } from './bridge/bridge';
import { HttpBridge, pageToken } from './bridge/http';
import { App } from './shell/App';
import { readAppInfo } from './shell/appInfo';
import './fonts.css';
import './styles.css';

// The desktop window will register its own bridge before this script runs; a browser talks to
// `qaymora serve` over HTTP.
setBridge(new HttpBridge(pageToken()));
void readAppInfo();
render(<App />, document.getElementById('app')!);
