import { mount } from 'svelte';
import './styles.css';
import App from './App.svelte';
import { start } from './lib/state.svelte';

start();
mount(App, { target: document.getElementById('app')! });
